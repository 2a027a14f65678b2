// SPDX-License-Identifier: MIT
#include "platform/midi.h"

#include <RtMidi.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>

namespace vostry {
namespace {

// Device numbers that name no port cannot be opened, with or without a
// sound system on the machine, and a closed device swallows what is sent.
TEST(MidiOut, SystemDeviceRefusesNumbersWithoutAPort) {
    std::unique_ptr<MidiOut> out = CreateSystemMidiOut();
    const QStringList ports = out->Ports();
    EXPECT_FALSE(out->Open(static_cast<int32_t>(ports.size())));
    EXPECT_FALSE(out->Open(-2));
    EXPECT_FALSE(out->IsOpen());
    out->Send({0x90, 60, 100});
    out->Close();
    if (ports.isEmpty()) {
        EXPECT_FALSE(out->Open(-1));
    }
}

// What the code run by `act` writes on standard error (the file, so that
// the sound libraries' own output is caught too).
std::string standardErrorOf(const std::function<void()>& act) {
    std::fflush(stderr);
    char name[] = "/tmp/vostry-stderr-XXXXXX";
    const int file = ::mkstemp(name);
    const int saved = ::dup(2);
    ::dup2(file, 2);
    act();
    std::fflush(stderr);
    std::cerr.flush();
    ::dup2(saved, 2);
    ::close(saved);
    std::string text;
    ::lseek(file, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t n; (n = ::read(file, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(file);
    ::unlink(name);
    return text;
}

TEST(MidiOut, AMachineWithoutASequencerIsToldOnceAndQuietly) {
    std::unique_ptr<MidiOut> out = CreateSystemMidiOut();
    const std::string printed = standardErrorOf([&] {
        for (int i = 0; i < 3; ++i) {
            out->Ports();
            out->Open(-1);
            out->Close();
        }
    });
    EXPECT_EQ(printed, "");
    if (::access("/dev/snd/seq", R_OK | W_OK) == 0) {
        EXPECT_EQ(out->Problem(), "") << "this machine has a sequencer";
    } else {
        EXPECT_TRUE(out->Problem().contains("/dev/snd/seq")) << out->Problem().toStdString();
        EXPECT_TRUE(out->Problem().contains("without sound"));
    }
}

TEST(MidiOut, RecordingDeviceFailsToOpenWithoutPorts) {
    RecordingMidiOut out;
    EXPECT_TRUE(out.Open(-1));
    out.Send({0xC0, 5});
    out.Close();
    out.Send({0x90, 60, 100});
    out.ports.clear();
    EXPECT_FALSE(out.Open(-1));
    ASSERT_EQ(out.sent.size(), 1u);
    EXPECT_EQ(out.sent[0].bytes, (std::vector<uint8_t>{0xC0, 5}));
    EXPECT_EQ(out.opened, (std::vector<int32_t>{-1, -1}));
}

// Where the machine has an ALSA sequencer, messages reach a port through
// it: a virtual input port of this test receives what the output sends,
// and a malformed message never arrives.
TEST(MidiOut, SystemDeviceDeliversThroughTheSequencer) {
    std::unique_ptr<RtMidiIn> in;
    try {
        in = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, "Vostry Test");
        in->setErrorCallback([](RtMidiError::Type, const std::string&, void*) {}, nullptr);
        in->openVirtualPort("Vostry Test In");
    } catch (const RtMidiError&) {
        GTEST_SKIP() << "no ALSA sequencer on this machine";
    }
    std::unique_ptr<MidiOut> out = CreateSystemMidiOut();
    const int32_t port = static_cast<int32_t>(
        out->Ports().indexOf(QRegularExpression(QStringLiteral(".*Vostry Test In.*"))));
    ASSERT_GE(port, 0);
    ASSERT_TRUE(out->Open(port));
    out->Send({0xC1, 200});     // a data byte above 127: not sent
    out->Send({0x91, 60, 100}); // note on
    out->Send({0x81, 60, 0});   // note off
    std::vector<std::vector<uint8_t>> received;
    QElapsedTimer t;
    t.start();
    while (received.size() < 2 && t.elapsed() < 30000) {
        std::vector<unsigned char> m;
        in->getMessage(&m);
        if (m.empty())
            QThread::msleep(5);
        else
            received.emplace_back(m.begin(), m.end());
    }
    out->Close();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], (std::vector<uint8_t>{0x91, 60, 100}));
    EXPECT_EQ(received[1], (std::vector<uint8_t>{0x81, 60, 0}));
}

} // namespace
} // namespace vostry
