// SPDX-License-Identifier: MIT
#pragma once

#include <QTimer>
#include <cstdint>

namespace vostry {

class CondActs;
class EngineState;
class MidiStuff;
class Waits;

// What BEEP, SOUND and PAUSE play on and wait with: the MIDI primitives,
// the waits, and the engine's two timers (the length of a note, a pause),
// each ended by its own event. No window is needed.
class SoundPlayer {
  public:
    SoundPlayer(EngineState& state, MidiStuff& midi, Waits& waits);
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    MidiStuff& midi() { return midi_; }
    Waits& waits() { return waits_; }

    QTimer TimerSound;
    QTimer TimerWait;
    // The timers' events: the note has sounded its length; the pause is over.
    void TimerSound_Timer();
    void TimerWait_Timer();

    // Plays a note on a channel, Pitch semitones above its base note, for
    // Ms milliseconds, yielding to the event loop meanwhile (a length of 0
    // or less switches it on and off at once). The device must be open.
    void PlayTone(int16_t Channel, int32_t Pitch, int32_t Ms);
    // Waits Ms milliseconds, yielding.
    void Pause(int32_t Ms);
    // Ends the note or the pause being waited for at once.
    void Stop();

  private:
    EngineState& state_;
    MidiStuff& midi_;
    Waits& waits_;
};

// Plays Note (semitones above the channel's base note; -1 is a rest) for Ms
// milliseconds, opening the device on first use. A length of 0 or less
// switches the note on and off without waiting.
void PlayNote(CondActs& ca, int32_t Note, int32_t Ms);
// BEEP: Duration in hundredths of a second; Pitch 120 is the base note and
// each step of 2 a semitone. Then the extra pause of flag 1012.
void DoBeep(CondActs& ca, int32_t Duration, int32_t Pitch, int16_t& Done);
// SOUND: selects the voice.
void DoSound(CondActs& ca, int32_t Voice);
// PAUSE: Length fiftieths of a second (0 is 256). In the older dialect a
// flag 28 of 1 to 21 selects one of its effects instead, unless
// NoSubFunctions.
void DoPause(CondActs& ca, int16_t Length, int16_t& Done, bool NoSubFunctions);

} // namespace vostry
