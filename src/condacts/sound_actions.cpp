// SPDX-License-Identifier: MIT
#include "condacts/sound_actions.h"

#include "condacts/condacts.h"
#include "data/midi_primitives.h"
#include "data/table_access.h"
#include "data/waits.h"
#include "output/output.h"

#include <algorithm>

namespace vostry {

// Plays MIDI notes and waits out pauses for BEEP, SOUND and PAUSE. DoBeep converts its units and
// calls PlayNote, which opens the device if needed and hands over to PlayTone; DoPause either
// waits or runs one of the older dialect's effects, which may beep in turn. A note is waited for
// with the event loop running: blnNotePlaying in the shared SoundState stays true until the
// timer's event or Stop lowers it.
SoundPlayer::SoundPlayer(EngineState& state, MidiStuff& midi, Waits& waits)
    : state_(state), midi_(midi), waits_(waits) {
    TimerSound.setTimerType(Qt::PreciseTimer);
    TimerWait.setTimerType(Qt::PreciseTimer);
    QObject::connect(&TimerSound, &QTimer::timeout, &TimerSound, [this] { TimerSound_Timer(); });
    QObject::connect(&TimerWait, &QTimer::timeout, &TimerWait, [this] { TimerWait_Timer(); });
}

// QTimer repeats by default, so it is stopped here to fire once per note. Lowering the flag is
// what lets YieldWhile in PlayTone return.
void SoundPlayer::TimerSound_Timer() {
    TimerSound.stop();
    state_.sound.blnNotePlaying = false;
}

void SoundPlayer::TimerWait_Timer() {
    waits_.TimerWait_Timer(TimerWait);
}

void SoundPlayer::PlayTone(int16_t Channel, int32_t Pitch, int32_t Ms) {
    SoundState& snd = state_.sound;
    snd.blnNotePlaying = true;
    midi_.NoteOn(Channel, Pitch);
    // A timer with no length would never fire: such a note is not waited for.
    if (Ms > 0) {
        TimerSound.setInterval(Ms);
        TimerSound.start();
        waits_.YieldWhile(snd.blnNotePlaying);
    }
    TimerSound.stop();
    snd.blnNotePlaying = false;
    midi_.NoteOff(Channel, Pitch);
}

void SoundPlayer::Pause(int32_t Ms) {
    waits_.WaitTimer(TimerWait, Ms);
}

// Stopping the timer alone would not do: no event would then come to release PlayTone from
// YieldWhile, so the flag is lowered too. PlayTone carries on from there and sends the NoteOff
// itself.
void SoundPlayer::Stop() {
    TimerSound.stop();
    TimerWait.stop();
    state_.sound.blnNotePlaying = false;
    waits_.blnWaiting = false;
}

namespace {

int32_t clamp32(long long v) {
    return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// Guards the per-channel arrays: for a channel outside 0 to 16 PlayNote skips storing the base
// note and balance.
bool channelFits(const SoundState& snd) {
    return snd.intChannel >= 0 && snd.intChannel <= 16;
}

void showSoundStatus(CondActs& ca) {
    ca.window().SetSoundStatus(ca.state().sound.blnSoundOn ? QStringLiteral("Sound ON")
                                                           : QStringLiteral("Sound OFF"));
}

// The sound settings as the adventure stores them.
void readSoundSettings(CondActs& ca) {
    DatabaseLayer* db = ca.db();
    if (!db || db->strDBPath.isEmpty()) return;
    db->OpenTable(tbl::Adventure, QStringLiteral("def"));
    db::Recordset& rs = db->rsAdventure;
    if (rs.Eof()) return;
    SoundState& snd = ca.state().sound;
    snd.intChannel = rs.Fields(QStringLiteral("defsndchan")).Value().CInt();
    snd.lngDevNum = rs.Fields(QStringLiteral("defsnddev")).Value().CLng();
    snd.lngVoice = rs.Fields(QStringLiteral("defsndvoice")).Value().CLng();
    snd.intVolume = rs.Fields(QStringLiteral("defsndvol")).Value().CInt();
    snd.intBalance = rs.Fields(QStringLiteral("defsndbal")).Value().CInt();
    snd.intBaseNote = rs.Fields(QStringLiteral("defsndbass")).Value().CInt();
    snd.strDevName = rs.Fields(QStringLiteral("defsnddevname")).Value().CStr();
}

// Runs a registered condact as an action with one parameter.
void runAction(CondActs& ca, int number, int16_t p1, int16_t& Done) {
    int16_t a1 = p1, a2 = 0;
    CondActArgs args{a1, a2, Done};
    if (CondActHandler h = ca.Handler(number)) h(ca, args);
}

constexpr int kCharset = 256, kGraphic = 239;

// The older dialect's effects of PAUSE, chosen by flag 28; n is PAUSE's
// parameter. Where a voice is used, the current one is put back after.
void RunSubFunction(CondActs& ca, int16_t which, int16_t n, int16_t& Done) {
    EngineState& st = ca.state();
    const int32_t voice = st.sound.lngVoice;
    // Plays n beeps at pitch 120, the base note; with n of 0 or less none sound, yet the voice is
    // still switched and put back. A duration of 100 is one second per beep, and DoBeep's extra
    // pause still follows each.
    auto repeatBeep = [&](int32_t useVoice, int32_t duration) {
        DoSound(ca, useVoice);
        for (int32_t i = 0; i < n; ++i)
            DoBeep(ca, duration, 120, Done);
        DoSound(ca, voice);
    };
    switch (which) {
    case 1:
    case 3: { // rising or falling tones, without the extra pauses
        // DoBeep reads this flag after each note, so it is cleared for the run of tones and gets
        // its value back afterwards.
        const int16_t extraPause = st.Flag(flag::BeepPause);
        DoSound(ca, 56);
        st.DoClear(flag::BeepPause);
        if (which == 1) {
            // Both ends count: n = 4 plays pitches 100 to 104, five tones of half a second each.
            for (int32_t p = 100; p <= int32_t{n} + 100; ++p)
                DoBeep(ca, 50, p, Done);
        } else {
            for (int32_t p = 100; p >= 100 - int32_t{n}; --p)
                DoBeep(ca, 50, p, Done);
        }
        DoSound(ca, voice);
        st.SetFlagValue(flag::BeepPause, extraPause);
        break;
    }
    case 2:
        repeatBeep(124, 100);
        break;
    case 5:
        repeatBeep(56, 150);
        break;
    case 6:
        repeatBeep(126, 50);
        break;
    case 7:
        if (ca.output() && ca.output()->intFontCode != 0) runAction(ca, kCharset, 0, Done);
        break;
    case 8: {
        DatabaseLayer* db = ca.db();
        if (!db || !ca.output() || db->strDBPath.isEmpty()) break;
        db->OpenTable(tbl::Characters, QStringLiteral("*"), QStringLiteral("charset=1"));
        if (!db->rsCharacters.Eof() && ca.output()->intFontCode != 1)
            runAction(ca, kCharset, 1, Done);
        break;
    }
    case 10: // system message 1 becomes message n, both as stored and without tags
        if (n >= 0 && n <= 28 && st.strSysMsgs.IsDimensioned() && n <= st.strSysMsgs.UBound(1) &&
            st.strSysMsgs.UBound(1) >= 1) {
            st.strSysMsgs(1, 0) = st.strSysMsgs(n, 0);
            st.strSysMsgs(1, 1) = st.strSysMsgs(n, 1);
        }
        break;
    case 11:
        st.SetFlagValue(flag::MaxCarried, n);
        break;
    case 12:
    case 13:
        st.blnRestart = true;
        ca.DoDone(Done);
        break;
    case 14:
        st.DoPlus(flag::MaxCarried, n);
        break;
    case 15:
        st.DoMinus(flag::MaxCarried, n);
        break;
    case 19:
        runAction(ca, kGraphic, n == 0 ? 0 : n == 255 ? 1 : 2, Done);
        break;
    case 21:
        if (n == 50)
            ca.DoRamSave();
        else
            ca.DoRamLoad(28);
        break;
    default: // 4, 9, 16 to 18, 20 and negative values do nothing
        break;
    }
}

} // namespace

void PlayNote(CondActs& ca, int32_t Note, int32_t Ms) {
    SoundPlayer* player = ca.sound();
    if (!player) return;
    SoundState& snd = ca.state().sound;
    showSoundStatus(ca);
    // A rest or switched-off sound returns at once: Ms is not waited and the device is not opened.
    if (!snd.blnSoundOn || Note == -1) return;
    MidiStuff& midi = player->midi();
    if (!snd.blnMidiOpen) {
        // The stored settings are read only while no device name is known; otherwise the current
        // ones are used.
        if (snd.strDevName.isEmpty()) readSoundSettings(ca);
        if (channelFits(snd)) snd.intChanBase(snd.intChannel) = snd.intBaseNote;
        midi.SetMidiVoice(snd.lngVoice);
        if (channelFits(snd)) snd.intChanBalance(snd.intChannel) = snd.intBalance;
        midi.CloseMidiOut();
        midi.OpenMidiOut(snd.strDevName, snd.lngDevNum);
        // A problem is shown but does not end the call. While blnMidiOpen stays false, the next
        // note goes through the opening again.
        const QString problem = midi.TakeUnreportedProblem();
        if (!problem.isEmpty()) ca.window().ErrorMessage(problem);
        midi.SetMidiVoice(snd.lngVoice);
        midi.SetMidiVolume(snd.intVolume);
    }
    showSoundStatus(ca);
    player->PlayTone(snd.intChannel, Note, Ms);
}

void DoBeep(CondActs& ca, int32_t Duration, int32_t Pitch, int16_t& Done) {
    EngineState& st = ca.state();
    if (!st.sound.blnSoundOn || !ca.sound()) return;
    // The product is formed in 64 bits and clamped, so a huge Duration cannot overflow.
    const int32_t Ms = clamp32(static_cast<long long>(Duration) * 10);
    // Pitch 144 gives 72 - 60 = 12, an octave above the base note. An odd pitch falls between two
    // notes and is rounded: 121 gives 0.5, which becomes 0.
    const int32_t Note = clamp32(static_cast<long long>(RoundHalfEven(Pitch / 2.0 - 60.0)));
    PlayNote(ca, Note, Ms);
    // Zero must be tested here, since DoPause takes a length of 0 as 256 ticks. Passing true
    // matters inside RunSubFunction, where flag PauseSubFunction is still set: the pause would
    // otherwise start the effect again from within itself.
    if (st.FlagIsNotZero(flag::BeepPause)) DoPause(ca, st.Flag(flag::BeepPause), Done, true);
}

void DoSound(CondActs& ca, int32_t Voice) {
    if (SoundPlayer* player = ca.sound()) player->midi().SetMidiVoice(Voice);
}

void DoPause(CondActs& ca, int16_t Length, int16_t& Done, bool NoSubFunctions) {
    EngineState& st = ca.state();
    DatabaseLayer* db = ca.db();
    if (db && !db->strDBPath.isEmpty() && db->rsAdventure.State() == 0)
        db->OpenTable(tbl::Adventure, QStringLiteral("def"));
    // Values above 21 give an ordinary pause and stay in the flag. A value without an effect, such
    // as 4 or a negative one, waits nothing but is still cleared below, so a selection lasts for
    // one PAUSE.
    if (!NoSubFunctions && st.IsOlderDialect() && st.FlagIsNotZero(flag::PauseSubFunction) &&
        !st.FlagGreater(flag::PauseSubFunction, 21)) {
        RunSubFunction(ca, st.Flag(flag::PauseSubFunction), Length, Done);
        st.DoClear(flag::PauseSubFunction);
        return;
    }
    SoundPlayer* player = ca.sound();
    if (!player) return;
    // In 32 bits: the longest pause, 32767 ticks, is about eleven minutes;
    // a negative length waits nothing.
    const int32_t Ticks = Length == 0 ? 256 : Length;
    // A tick is 20 ms: a length of 50 waits 1000 ms, and 0 waits 256 * 20 = 5120 ms.
    player->waits().WaitTimer(player->TimerWait, Ticks * 20);
}

void RegisterSoundActions(CondActs& ca) {
    using A = CondActArgs;
    using C = CondActs;
    // The adventure's own PAUSE passes false, so it may select an effect. The comma runs the void
    // function and then yields 0.
    ca.Register(273, [](C& c, A& a) -> int16_t { return DoPause(c, a.p1, a.done, false), 0; });
    ca.Register(276, [](C& c, A& a) -> int16_t { return DoBeep(c, a.p1, a.p2, a.done), 0; });
    ca.Register(282, [](C& c, A& a) -> int16_t { return DoSound(c, a.p1), 0; });
}

} // namespace vostry
