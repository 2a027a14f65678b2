// SPDX-License-Identifier: MIT
#include "platform/midi.h"

#include <RtMidi.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <unistd.h>

namespace vostry {

namespace {

constexpr const char* kClientName = "Vostry Engine";

// RtMidi reports warnings (and, without a callback, errors) on the console;
// a missing device is an ordinary outcome here, told by the results.
void quietErrors(RtMidiError::Type, const std::string&, void*) {}

// The sequencer's loop-back port passes messages on without sounding them,
// so the default port is the first other one, when there is one.
bool isThroughPort(const QString& name) {
    return name.startsWith(QLatin1String("Midi Through"), Qt::CaseInsensitive);
}

// One channel message: a status byte 0x80 to 0xEF followed by as many data
// bytes (0 to 127) as its kind takes.
bool wellFormed(const std::vector<uint8_t>& bytes) {
    if (bytes.empty() || bytes[0] < 0x80 || bytes[0] >= 0xF0) return false;
    const uint8_t kind = bytes[0] & 0xF0;
    const std::size_t length = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
    if (bytes.size() != length) return false;
    for (std::size_t i = 1; i < bytes.size(); ++i)
        if (bytes[i] > 127) return false;
    return true;
}

// The sequencer device, opened here first: where it is missing, the sound
// library would print its own complaints on standard error at every try.
QString sequencerProblem() {
    const char* const device = "/dev/snd/seq";
    const int fd = ::open(device, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return QStringLiteral("No MIDI output can be used: the ALSA sequencer (%1) cannot be "
                              "opened (%2). The adventure plays without sound; install or "
                              "start the sound system (load the snd-seq module) to hear it.")
            .arg(QString::fromLatin1(device), QString::fromLocal8Bit(std::strerror(error)));
    }
    ::close(fd);
    return {};
}

class AlsaMidiOut final : public MidiOut {
  public:
    ~AlsaMidiOut() override { Close(); }

    QStringList Ports() override {
        QStringList names;
        RtMidiOut* out = client();
        if (!out) return names;
        try {
            const unsigned count = out->getPortCount();
            for (unsigned i = 0; i < count; ++i)
                names << QString::fromStdString(out->getPortName(i));
        } catch (const RtMidiError&) {
            names.clear();
        }
        return names;
    }

    bool Open(int32_t DevNum) override {
        Close();
        const QStringList names = Ports();
        if (names.isEmpty() || DevNum < -1 || DevNum >= names.size()) return false;
        int32_t port = DevNum;
        if (port == -1) {
            port = 0;
            for (int i = 0; i < names.size(); ++i) {
                if (!isThroughPort(names[i])) {
                    port = i;
                    break;
                }
            }
        }
        try {
            out_->openPort(static_cast<unsigned>(port), kClientName);
            open_ = out_->isPortOpen();
        } catch (const RtMidiError&) {
            open_ = false;
        }
        return open_;
    }

    bool IsOpen() const override { return open_; }

    void Send(const std::vector<uint8_t>& bytes) override {
        if (!open_ || !wellFormed(bytes)) return;
        try {
            out_->sendMessage(bytes.data(), bytes.size());
        } catch (const RtMidiError&) {
        }
    }

    void Close() override {
        if (open_ && out_) {
            try {
                out_->closePort();
            } catch (const RtMidiError&) {
            }
        }
        open_ = false;
    }

    QString Problem() const override { return problem_; }

  private:
    // The sequencer client, made on first use; null when there is no ALSA
    // sequencer on this machine, which is found out once.
    RtMidiOut* client() {
        if (!out_ && !tried_) {
            tried_ = true;
            problem_ = sequencerProblem();
            if (!problem_.isEmpty()) return nullptr;
            // The library reports a failure of its constructor on the
            // console before a callback can be set; the result says it.
            std::streambuf* console = std::cerr.rdbuf(nullptr);
            try {
                out_ = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, kClientName);
                out_->setErrorCallback(&quietErrors, nullptr);
            } catch (const RtMidiError& e) {
                out_.reset();
                problem_ = QStringLiteral("No MIDI output can be used: %1 The adventure plays "
                                          "without sound.")
                               .arg(QString::fromStdString(e.getMessage()).trimmed());
            }
            std::cerr.rdbuf(console);
            std::cerr.clear();
        }
        return out_.get();
    }

    std::unique_ptr<RtMidiOut> out_;
    bool open_ = false;
    bool tried_ = false;
    QString problem_;
};

} // namespace

std::unique_ptr<MidiOut> CreateSystemMidiOut() {
    return std::make_unique<AlsaMidiOut>();
}

bool RecordingMidiOut::Open(int32_t DevNum) {
    open_ = false;
    opened.push_back(DevNum);
    if (ports.isEmpty() || DevNum < -1 || DevNum >= ports.size()) return false;
    open_ = true;
    return true;
}

void RecordingMidiOut::Send(const std::vector<uint8_t>& bytes) {
    if (open_) sent.push_back({bytes});
}

} // namespace vostry
