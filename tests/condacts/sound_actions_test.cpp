// SPDX-License-Identifier: MIT
#include "condacts/sound_actions.h"

#include "condacts/engine_harness.h"
#include "data/midi_primitives.h"
#include "data/waits.h"
#include "output/output_harness.h"

#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>

namespace vostry {
namespace {

using test::EngineHarness;
using test::OutputHarness;

// The captions the sound status shows, in order.
class StatusWindow : public WindowHooks {
  public:
    void SetSoundStatus(const QString& caption) override { captions << caption; }
    QStringList captions;
};

// The sound parts an engine has, on a recording MIDI device.
struct SoundRig {
    SoundRig(CondActs& ca, EngineState& st)
        : midi(st.sound, recordingDevice()), player(st, midi, waits) {
        ca.AttachSound(player);
        ca.AttachWindow(window);
    }
    std::unique_ptr<MidiOut> recordingDevice() {
        auto d = std::make_unique<RecordingMidiOut>();
        rec = d.get();
        return d;
    }
    // The messages sent, as hex bytes ("90 3C 64").
    QStringList Sent() const {
        QStringList out;
        for (const auto& m : rec->sent) {
            QStringList bytes;
            for (uint8_t b : m.bytes)
                bytes << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
            out << bytes.join(QLatin1Char(' '));
        }
        return out;
    }

    SystemClock clock;
    Waits waits{clock};
    RecordingMidiOut* rec = nullptr;
    MidiStuff midi;
    SoundPlayer player;
    StatusWindow window;
};

// Sound switched on as the settings dialog leaves it: channel, the default
// device, voice 10, velocity 100, base note 60.
void SoundOn(EngineState& st, int16_t channel = 0) {
    SoundState& s = st.sound;
    s.blnSoundOn = true;
    s.intChannel = channel;
    s.lngDevNum = -1;
    s.lngVoice = 10;
    s.intVolume = 100;
    s.intBaseNote = 60;
    s.strDevName = QStringLiteral("Recording Synth");
    if (channel >= 0 && channel <= 16) s.intChanBase(channel) = 60;
}

// Ends every note and pause as soon as it starts, noting its length: the
// sequence of a long tune plays at once.
struct FastForward {
    explicit FastForward(SoundPlayer& p) {
        QObject::connect(&timer, &QTimer::timeout, [this, &p] {
            if (p.TimerSound.isActive()) {
                notes.push_back(p.TimerSound.interval());
                p.TimerSound_Timer();
            }
            if (p.TimerWait.isActive()) {
                pauses.push_back(p.TimerWait.interval());
                p.TimerWait_Timer();
            }
        });
        timer.start(0);
    }
    QTimer timer;
    std::vector<int> notes, pauses;
};

void RunEntry(EngineHarness& h, const QString& condacts) {
    h.SetEntries({{0, 255, 255, condacts}});
    h.Run(0);
}

// BEEP 50 120 on channel 2: the voice, the base note for 500 ms at the
// channel's velocity, then the extra pause of flag 1012 (12: 240 ms). The
// note sounds while its timer runs and ends when the timer's event comes;
// the pause comes after it.
TEST(SoundActions, BeepPlaysTheBaseNoteForItsLengthThenPauses) {
    EngineHarness h(QStringLiteral("ZUN"));
    SoundRig rig(h.ca(), h.state());
    SoundOn(h.state(), 2);
    h.state().SetFlagValue(flag::BeepPause, 12);
    // Each timer's end, with how many messages had been sent by then.
    QStringList ends;
    const auto noteEnd = [&](const char* what, const QTimer& timer) {
        ends << QStringLiteral("%1 of %2 ms ends after %3 sent")
                    .arg(QLatin1String(what), QString::number(timer.interval()),
                         QString::number(rig.rec->sent.size()));
    };
    QObject::connect(&rig.player.TimerSound, &QTimer::timeout,
                     [&] { noteEnd("note", rig.player.TimerSound); });
    QObject::connect(&rig.player.TimerWait, &QTimer::timeout,
                     [&] { noteEnd("pause", rig.player.TimerWait); });
    RunEntry(h, QStringLiteral("BEEP 50 120"));

    EXPECT_EQ(rig.Sent(), (QStringList{"C2 0A", "92 3C 64", "82 3C 00"}));
    EXPECT_EQ(ends, (QStringList{"note of 500 ms ends after 2 sent",
                                 "pause of 240 ms ends after 3 sent"}));
    EXPECT_EQ(rig.rec->opened, std::vector<int32_t>{-1});
    EXPECT_TRUE(h.state().sound.blnMidiOpen);
    EXPECT_FALSE(h.state().sound.blnNotePlaying);
    EXPECT_EQ(rig.window.captions, (QStringList{"Sound ON", "Sound ON"}));
}

// Sound is off after every start: BEEP neither sounds nor waits, SOUND
// reaches no device, and the status is left alone. A BEEP of length 0
// with sound on does not wait for a timer that never fires.
TEST(SoundActions, SoundOffIsSilentAndABeepOfNoLengthDoesNotWait) {
    EngineHarness h(QStringLiteral("ZUN"));
    SoundRig rig(h.ca(), h.state());
    h.state().SetFlagValue(flag::BeepPause, 12);
    // Notes every timer the sound starts, and ends it at once.
    FastForward ff(rig.player);
    RunEntry(h, QStringLiteral("SOUND 5 BEEP 50 120"));
    EXPECT_TRUE(ff.notes.empty());
    EXPECT_TRUE(ff.pauses.empty());
    EXPECT_TRUE(rig.rec->sent.empty());
    EXPECT_TRUE(rig.rec->opened.empty());
    EXPECT_TRUE(rig.window.captions.isEmpty());

    SoundOn(h.state());
    h.state().SetFlagValue(flag::BeepPause, 0);
    RunEntry(h, QStringLiteral("BEEP 0 120"));
    EXPECT_TRUE(ff.notes.empty());
    EXPECT_TRUE(ff.pauses.empty());
    EXPECT_FALSE(rig.player.TimerSound.isActive());
    EXPECT_EQ(rig.Sent(), (QStringList{"C0 0A", "90 3C 64", "80 3C 00"}));
}

// Without a port the device cannot be opened: sound goes off without a
// message, the first note is still waited for and shows "Sound OFF", and
// later BEEPs do nothing.
TEST(SoundActions, NoPortSwitchesSoundOff) {
    EngineHarness h(QStringLiteral("ZUN"));
    SoundRig rig(h.ca(), h.state());
    rig.rec->ports.clear();
    SoundOn(h.state());
    h.state().SetFlagValue(flag::BeepPause, 12);
    FastForward ff(rig.player);
    RunEntry(h, QStringLiteral("BEEP 50 120 BEEP 50 120"));
    EXPECT_FALSE(h.state().sound.blnSoundOn);
    EXPECT_FALSE(h.state().sound.blnMidiOpen);
    EXPECT_TRUE(rig.rec->sent.empty());
    EXPECT_EQ(ff.notes, std::vector<int>{500});
    EXPECT_EQ(ff.pauses, std::vector<int>{240});
    EXPECT_EQ(rig.window.captions, (QStringList{"Sound ON", "Sound OFF"}));
}

// Notes, voices and velocities: only data bytes of 0 to 127 leave, a
// channel without a status byte sends nothing, and a note that cannot be
// sent still lasts its length.
TEST(SoundActions, NotesVoicesAndChannels) {
    struct Case {
        const char* condacts;
        int16_t channel;
        int32_t voice;
        int16_t volume;
        QStringList sent;
        std::vector<int> noteLengths;
    };
    const Case cases[] = {
        {"BEEP 10 121", 0, 10, 100, {"C0 0A", "90 3C 64", "80 3C 00"}, {100}}, // 0.5 -> 0
        {"BEEP 10 123", 0, 10, 100, {"C0 0A", "90 3E 64", "80 3E 00"}, {100}}, // 1.5 -> 2
        {"BEEP 10 100", 0, 10, 100, {"C0 0A", "90 32 64", "80 32 00"}, {100}},
        {"BEEP 10 118", 0, 10, 100, {}, {}},                                 // -1: a rest
        {"BEEP 10 255", 0, 10, 100, {"C0 0A"}, {100}},                       // note 128
        {"BEEP 10 0", 0, 10, 100, {"C0 0A", "90 00 64", "80 00 00"}, {100}}, // note 0
        {"BEEP 10 -2", 0, 10, 100, {"C0 0A"}, {100}},                        // note -1
        {"SOUND 5 BEEP 10 120", 0, 10, 100, {"C0 05", "90 3C 64", "80 3C 00"}, {100}},
        {"BEEP 10 120", 0, 200, 300, {"C0 7F", "90 3C 7F", "80 3C 00"}, {100}},
        {"BEEP 10 120", 0, -4, -1, {"C0 00", "90 3C 00", "80 3C 00"}, {100}},
        {"BEEP 10 120", 15, 10, 100, {"CF 0A", "9F 3C 64", "8F 3C 00"}, {100}},
        {"BEEP 10 120 SOUND 3", 16, 10, 100, {}, {100}},
        {"BEEP 3276 120", 0, 10, 100, {"C0 0A", "90 3C 64", "80 3C 00"}, {32760}},
        {"BEEP 3277 120", 0, 10, 100, {"C0 0A", "90 3C 64", "80 3C 00"}, {32770}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 channel %2")
                         .arg(QLatin1String(c.condacts))
                         .arg(c.channel)
                         .toStdString());
        EngineHarness h(QStringLiteral("ZUN"));
        SoundRig rig(h.ca(), h.state());
        SoundOn(h.state(), c.channel);
        h.state().sound.lngVoice = c.voice;
        h.state().sound.intVolume = c.volume;
        FastForward ff(rig.player);
        RunEntry(h, QString::fromLatin1(c.condacts));
        EXPECT_EQ(rig.Sent(), c.sent);
        EXPECT_EQ(ff.notes, c.noteLengths);
        EXPECT_TRUE(ff.pauses.empty());
    }
}

// PAUSE 50 lasts about a second, and the program stays alive meanwhile:
// timers fire and a window repaints.
TEST(SoundActions, PauseWaitsWhileTheWindowRepaints) {
    EngineHarness h(QStringLiteral("ZUN"));
    SoundRig rig(h.ca(), h.state());
    struct Painted : QWidget {
        void paintEvent(QPaintEvent*) override {
            QPainter(this).fillRect(rect(), Qt::black);
            ++paints;
        }
        int paints = 0;
    } widget;
    widget.resize(100, 100);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QTimer repaint;
    int ticks = 0;
    QObject::connect(&repaint, &QTimer::timeout, [&] {
        ++ticks;
        widget.update();
    });
    repaint.start(50);
    const int paintsBefore = widget.paints;
    int paused = 0, ticksWhenPaused = 0, paintsWhenPaused = 0;
    QObject::connect(&rig.player.TimerWait, &QTimer::timeout, [&] {
        paused = rig.player.TimerWait.interval();
        ticksWhenPaused = ticks;
        paintsWhenPaused = widget.paints - paintsBefore;
    });
    RunEntry(h, QStringLiteral("PAUSE 50"));
    // The pause ended with its own second-long timer, after the 50 ms
    // repaints had come in and been painted.
    EXPECT_EQ(paused, 1000);
    EXPECT_GE(ticksWhenPaused, 2);
    EXPECT_GE(paintsWhenPaused, 2);
    EXPECT_FALSE(rig.waits.blnWaiting);
}

TEST(SoundActions, PauseLengthsInFiftieths) {
    struct Case {
        int16_t length;
        std::vector<int> pauses;
    };
    // 0 is 256 ticks; lengths past the 16-bit product still wait; a
    // negative length waits nothing.
    const Case cases[] = {{50, {1000}},    {0, {5120}},     {1, {20}},
                          {1638, {32760}}, {2000, {40000}}, {-3, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        EngineHarness h(QStringLiteral("ZUN"));
        SoundRig rig(h.ca(), h.state());
        FastForward ff(rig.player);
        RunEntry(h, QStringLiteral("PAUSE %1").arg(c.length));
        EXPECT_EQ(ff.pauses, c.pauses);
        EXPECT_TRUE(rig.rec->sent.empty());
    }
}

// In the older dialect flag 28 turns PAUSE into one of its effects; flag 28
// is cleared and nothing is waited for, except by the effects' own notes.
TEST(SoundActions, OlderDialectPauseSubFunctions) {
    struct Case {
        const char* type;
        int16_t subFunction; // flag 28
        int16_t n;           // PAUSE's parameter
        QStringList sent;
        std::vector<int> notes, pauses;
        std::function<void(EngineHarness&)> check;
        int16_t flag28After = 0;
    };
    auto flag37 = [](int v) {
        return [v](EngineHarness& h) { EXPECT_EQ(h.state().Flag(flag::MaxCarried), v); };
    };
    auto pictureBits = [](int v) {
        return [v](EngineHarness& h) { EXPECT_EQ(h.state().Flag(flag::OldPictureBits), v); };
    };
    auto beepPauseKept = [](EngineHarness& h) { EXPECT_EQ(h.state().Flag(flag::BeepPause), 12); };
    const QString on = QStringLiteral("90 %1 64"), off = QStringLiteral("80 %1 00");
    const Case cases[] = {
        {"Tivek",
         1,
         2,
         {"C0 38", on.arg("32"), off.arg("32"), on.arg("32"), off.arg("32"), on.arg("33"),
          off.arg("33"), "C0 0A"},
         {500, 500, 500},
         {},
         beepPauseKept},
        {"Tivek",
         3,
         2,
         {"C0 38", on.arg("32"), off.arg("32"), on.arg("32"), off.arg("32"), on.arg("31"),
          off.arg("31"), "C0 0A"},
         {500, 500, 500},
         {},
         beepPauseKept},
        {"Tivek",
         2,
         2,
         {"C0 7C", on.arg("3C"), off.arg("3C"), on.arg("3C"), off.arg("3C"), "C0 0A"},
         {1000, 1000},
         {240, 240},
         {}},
        {"Tivek", 5, 1, {"C0 38", on.arg("3C"), off.arg("3C"), "C0 0A"}, {1500}, {240}, {}},
        {"Tivek", 6, 1, {"C0 7E", on.arg("3C"), off.arg("3C"), "C0 0A"}, {500}, {240}, {}},
        {"Tivek", 11, 6, {}, {}, {}, flag37(6)},
        {"Tivek", 14, 5, {}, {}, {}, flag37(15)},
        {"Tivek", 15, 3, {}, {}, {}, flag37(7)},
        {"Tivek", 19, 0, {}, {}, {}, pictureBits(0)},
        {"Tivek", 19, 255, {}, {}, {}, pictureBits(32)},
        {"Tivek", 19, 7, {}, {}, {}, pictureBits(64)},
        {"Tivek",
         12,
         0,
         {},
         {},
         {},
         [](EngineHarness& h) {
             EXPECT_TRUE(h.state().blnRestart);
             EXPECT_TRUE(h.state().FlagIsZero(100)); // DONE: the rest of the entry is skipped
         }},
        {"Tivek",
         10,
         3,
         {},
         {},
         {},
         [](EngineHarness& h) {
             EXPECT_EQ(h.state().strSysMsgs(1, 0), QStringLiteral("<b>three"));
             EXPECT_EQ(h.state().strSysMsgs(1, 1), QStringLiteral("three"));
         }},
        {"Tivek",
         10,
         40,
         {},
         {},
         {},
         [](EngineHarness& h) { // outside the table: ignored
             EXPECT_EQ(h.state().strSysMsgs(1, 1), QStringLiteral("one"));
         }},
        {"Tivek",
         21,
         50,
         {},
         {},
         {},
         [](EngineHarness& h) { EXPECT_EQ(h.state().intRamFlags(5), 7); }},
        {"Tivek", 4, 9, {}, {}, {}, flag37(10)},
        {"Tivek", 20, 9, {}, {}, {}, flag37(10)},
        {"Tivek", -1, 9, {}, {}, {}, flag37(10)},
        // Not a sub-function: a plain pause.
        {"Tivek", 22, 6, {}, {}, {120}, flag37(10), 22},
        {"ZUN", 11, 6, {}, {}, {120}, flag37(10), 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 n=%3")
                         .arg(QLatin1String(c.type))
                         .arg(c.subFunction)
                         .arg(c.n)
                         .toStdString());
        EngineHarness h(QString::fromLatin1(c.type));
        SoundRig rig(h.ca(), h.state());
        EngineState& st = h.state();
        SoundOn(st);
        rig.midi.OpenMidiOut(QString(), -1);
        rig.midi.SetMidiVolume(100);
        st.SetFlagValue(flag::BeepPause, 12);
        st.SetFlagValue(flag::MaxCarried, 10);
        st.SetFlagValue(5, 7);
        st.strSysMsgs.ReDim({{{0, 3}, {0, 1}}});
        for (int m = 0; m < 4; ++m) {
            const QString word = QStringList{"zero", "one", "two", "three"}[m];
            st.strSysMsgs(m, 0) = QStringLiteral("<b>") + word;
            st.strSysMsgs(m, 1) = word;
        }
        st.SetFlagValue(flag::PauseSubFunction, c.subFunction);
        FastForward ff(rig.player);
        RunEntry(h, QStringLiteral("PAUSE %1 SET 100").arg(c.n));
        EXPECT_EQ(rig.Sent(), c.sent);
        EXPECT_EQ(ff.notes, c.notes);
        EXPECT_EQ(ff.pauses, c.pauses);
        EXPECT_EQ(st.Flag(flag::PauseSubFunction), c.flag28After);
        if (c.check) c.check(h);
    }
}

// Memory save and load through sub-function 21: n = 50 saves, any other n
// brings back flags 0 to 28.
TEST(SoundActions, OlderDialectMemorySaveAndLoad) {
    EngineHarness h(QStringLiteral("Tivek"));
    SoundRig rig(h.ca(), h.state());
    EngineState& st = h.state();
    st.SetFlagValue(5, 7);
    st.SetFlagValue(flag::PauseSubFunction, 21);
    RunEntry(h, QStringLiteral("PAUSE 50"));
    st.SetFlagValue(5, 9);
    st.SetFlagValue(flag::PauseSubFunction, 21);
    RunEntry(h, QStringLiteral("PAUSE 1"));
    EXPECT_EQ(st.Flag(5), 7);
    EXPECT_EQ(st.Flag(flag::PauseSubFunction), 0);
}

// Sub-functions 7 and 8 switch the character set: 8 only when the
// adventure has character set 1.
TEST(SoundActions, OlderDialectCharacterSets) {
    for (bool hasSet1 : {false, true}) {
        SCOPED_TRACE(hasSet1);
        fixtures::AdventureSpec story;
        story.type = QStringLiteral("Tivek");
        if (hasSet1) story.character(1, 65, QStringLiteral("1 2 3 4 5 6 7 8"));
        OutputHarness h(story);
        SoundRig rig(h.ca(), h.state());
        int16_t done = 0;
        h.state().SetFlagValue(flag::PauseSubFunction, 8);
        DoPause(h.ca(), 0, done, false);
        EXPECT_EQ(h.out().intFontCode, hasSet1 ? 1 : 0);
        h.state().SetFlagValue(flag::PauseSubFunction, 7);
        DoPause(h.ca(), 0, done, false);
        EXPECT_EQ(h.out().intFontCode, 0);
    }
}

// With no device name held, the first note reads the sound settings the
// adventure stores.
TEST(SoundActions, FirstNoteReadsTheStoredSettingsWithoutADeviceName) {
    fixtures::AdventureSpec story;
    story.type = QStringLiteral("ZUN");
    story.soundChannel = 3;
    story.soundVoice = 7;
    story.soundVolume = 90;
    story.soundBaseNote = 48;
    story.soundDevice = 0;
    story.soundDeviceName = QStringLiteral("Synth");
    OutputHarness h(story);
    SoundRig rig(h.ca(), h.state());
    h.state().sound.blnSoundOn = true;
    h.state().SetFlagValue(flag::BeepPause, 0);
    FastForward ff(rig.player);
    int16_t done = 0;
    DoBeep(h.ca(), 10, 120, done);
    EXPECT_EQ(rig.Sent(), (QStringList{"C3 07", "93 30 5A", "83 30 00"}));
    EXPECT_EQ(rig.rec->opened, std::vector<int32_t>{0});
    EXPECT_EQ(h.state().sound.strDevName, QStringLiteral("Synth"));
    EXPECT_EQ(h.state().sound.intChanBase(3), 48);
}

// ---- the primitives ----

TEST(MidiStuff, PrimitivesAndTheirMessages) {
    SoundState s;
    auto device = std::make_unique<RecordingMidiOut>();
    RecordingMidiOut* rec = device.get();
    MidiStuff midi(s, std::move(device));
    s.blnSoundOn = true;
    s.intChannel = 2;
    s.intChanBase(2) = 60;
    midi.OpenMidiOut(QStringLiteral("any"), -1);
    ASSERT_TRUE(s.blnMidiOpen);
    midi.SetMidiVolume(100);
    s.intChanBalance(2) = 10; // balance is kept, never sent
    midi.SendNoteOn(-1);      // a rest
    midi.SendNoteOff(-1);
    midi.SendNoteOn(4);
    ASSERT_EQ(rec->sent.size(), 1u);
    EXPECT_EQ(rec->sent[0].bytes, (std::vector<uint8_t>{0x92, 64, 100}));
    // Closing silences the sounding note first.
    midi.CloseMidiOut();
    EXPECT_FALSE(s.blnMidiOpen);
    ASSERT_EQ(rec->sent.size(), 2u);
    EXPECT_EQ(rec->sent[1].bytes, (std::vector<uint8_t>{0x82, 64, 0}));
    // A device that cannot be opened switches sound off.
    rec->ports.clear();
    midi.OpenMidiOut(QStringLiteral("any"), -1);
    EXPECT_FALSE(s.blnMidiOpen);
    EXPECT_FALSE(s.blnSoundOn);
    // Channels outside the arrays are ignored rather than an error.
    s.intChannel = 40;
    midi.SetMidiVoice(3);
    midi.SetMidiVolume(3);
    midi.SendNoteOn(0);
    EXPECT_EQ(s.lngVoice, 3);
}

} // namespace
} // namespace vostry
