// SPDX-License-Identifier: MIT
#pragma once

#include "data/engine_state.h"
#include "platform/midi.h"

#include <QString>
#include <cstdint>
#include <memory>

namespace vostry {

// The engine's one MIDI voice: the primitives the note player and SOUND use
// over the shared sound state and one output device. Only well-formed
// messages leave here: a note outside 0 to 127 is not sent (the note player
// still waits its length), a voice or velocity outside it is clamped, and a
// channel outside 0 to 15 sends nothing. Channel 16 fits the channel
// arrays, so its settings are kept; channels outside 0 to 16 are ignored.
class MidiStuff {
  public:
    MidiStuff(SoundState& sound, std::unique_ptr<MidiOut> device);
    ~MidiStuff();
    MidiStuff(const MidiStuff&) = delete;
    MidiStuff& operator=(const MidiStuff&) = delete;

    // Puts another device in place of the current one (closed first).
    void UseDevice(std::unique_ptr<MidiOut> device);
    MidiOut& device() { return *device_; }

    // The velocity of the current channel's notes; sends nothing.
    void SetMidiVolume(int16_t Value);
    // Opens device DevNum (-1: the default port). Device names the device
    // for the player only. A device that cannot be opened switches sound
    // off, without a message.
    void OpenMidiOut(const QString& Device, int32_t DevNum);
    // Why the system's MIDI cannot be used, the first time it is asked
    // after the device said so; empty ever after, so that the player is
    // told once a run.
    QString TakeUnreportedProblem();
    // Silences a sounding note, then closes the device.
    void CloseMidiOut();
    // The current voice and the current channel's voice; sends a program
    // change.
    void SetMidiVoice(int32_t Voice);
    // Pitch -1 is a rest and sends nothing; any other pitch is a note the
    // channel's base note above it.
    void SendNoteOn(int32_t Pitch);
    void SendNoteOff(int32_t Pitch);

    // The same on a channel given, not the current one (the settings
    // dialog plays on the channel it shows): a voice for the channel, and a
    // note Pitch semitones above the channel's base note, whatever Pitch.
    void SetChannelVoice(int16_t Channel, int32_t Voice);
    void NoteOn(int16_t Channel, int32_t Pitch);
    void NoteOff(int16_t Channel, int32_t Pitch);

  private:
    int32_t noteOf(int16_t Channel, int32_t Pitch) const;
    void send(std::vector<uint8_t> bytes);

    SoundState& sound_;
    std::unique_ptr<MidiOut> device_;
    // The note last switched on and not yet off, to silence it on close.
    int soundingNote_ = -1;
    int soundingChannel_ = -1;
    bool problemReported_ = false;
};

} // namespace vostry
