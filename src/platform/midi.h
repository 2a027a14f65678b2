// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

namespace vostry {

// A MIDI output device: the engine's sound is a few short channel messages
// sent to one output port. Device numbers count the ports as Ports() lists
// them; -1 is the default port. A device that cannot be opened (no sound
// system, no port) is reported by Open and is not an error.
class MidiOut {
  public:
    virtual ~MidiOut() = default;

    // The names of the output ports, numbered from 0.
    virtual QStringList Ports() = 0;
    // Opens device DevNum (-1: the default port), closing any open one
    // first; false when it cannot be opened.
    virtual bool Open(int32_t DevNum) = 0;
    virtual bool IsOpen() const = 0;
    // Sends one short message, status byte first; nothing while closed.
    virtual void Send(const std::vector<uint8_t>& bytes) = 0;
    virtual void Close() = 0;
    // Why the system's MIDI cannot be reached at all (no sequencer), once a
    // port was listed or opened; empty when it can, or for a mere missing
    // port.
    virtual QString Problem() const { return {}; }
};

// The system's MIDI output through the ALSA sequencer. The sequencer is
// reached only when a port is listed or opened, so a machine without sound
// costs nothing until a note is played. A message that is not a well-formed
// channel message (a data byte above 127, for one) is never sent.
std::unique_ptr<MidiOut> CreateSystemMidiOut();

// A device that records what is sent to it: tests and headless runs use it
// in place of a sound system.
class RecordingMidiOut final : public MidiOut {
  public:
    struct Message {
        std::vector<uint8_t> bytes;
    };

    QStringList Ports() override { return ports; }
    bool Open(int32_t DevNum) override;
    bool IsOpen() const override { return open_; }
    void Send(const std::vector<uint8_t>& bytes) override;
    void Close() override { open_ = false; }

    // The ports it offers; with none, every open fails.
    QStringList ports{QStringLiteral("Recording Synth")};
    // The problem it reports, as a machine without a sequencer would.
    QString problem;
    QString Problem() const override { return problem; }
    std::vector<Message> sent;
    // The device numbers it was opened with, in order.
    std::vector<int32_t> opened;

  private:
    bool open_ = false;
};

} // namespace vostry
