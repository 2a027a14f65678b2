// SPDX-License-Identifier: MIT
#include "data/midi_primitives.h"

#include <algorithm>

namespace vostry {

namespace {
// Turns note, voice and volume requests into MIDI messages for one output device, using the
// per-channel settings in the shared sound state. Requests that name no channel take the current
// one and pass through the channel versions, which check the range before sending. A note switched
// on while the device is open is remembered until its note-off, so that closing can silence it.
// The methods that open, close or send need a device in place.
constexpr uint8_t kNoteOff = 0x80, kNoteOn = 0x90, kProgramChange = 0xC0;

uint8_t dataByte(long long v) {
    return static_cast<uint8_t>(std::clamp<long long>(v, 0, 127));
}
// Voices arrive as 32 bits but the channel settings hold 16, so 40000 is stored as 32767 instead
// of wrapping to a negative number.
int16_t saturate16(int32_t v) {
    return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}
} // namespace

MidiStuff::MidiStuff(SoundState& sound, std::unique_ptr<MidiOut> device)
    : sound_(sound), device_(std::move(device)) {}

MidiStuff::~MidiStuff() {
    if (device_ && device_->IsOpen()) CloseMidiOut();
}

void MidiStuff::UseDevice(std::unique_ptr<MidiOut> device) {
    // The old device has to be closed before it is replaced, since a pending note-off belongs to
    // it.
    if (device_ && device_->IsOpen()) CloseMidiOut();
    device_ = std::move(device);
    // Also covers the case where nothing was open and CloseMidiOut did not run.
    sound_.blnMidiOpen = false;
}

namespace {
bool channelFits(int16_t Channel) {
    return Channel >= 0 && Channel <= 16;
}
// Channel 16 has settings but no status byte: its low nibble would spill
// into the message kind.
bool channelSends(int16_t Channel) {
    return Channel >= 0 && Channel <= 15;
}
} // namespace

int32_t MidiStuff::noteOf(int16_t Channel, int32_t Pitch) const {
    // Added in 32 bits so that the callers' range test sees the true sum: base 60 and pitch 7 give
    // 67.
    return static_cast<int32_t>(sound_.intChanBase(Channel)) + Pitch;
}

void MidiStuff::send(std::vector<uint8_t> bytes) {
    device_->Send(bytes);
}

void MidiStuff::SetMidiVolume(int16_t Value) {
    // NoteOn reads this setting when it builds a message, so a change is heard from the next note
    // on.
    if (channelFits(sound_.intChannel)) sound_.intChanVolume(sound_.intChannel) = Value;
}

void MidiStuff::OpenMidiOut(const QString& Device, int32_t DevNum) {
    (void)Device;
    if (device_->Open(DevNum))
        sound_.blnMidiOpen = true;
    else
        sound_.blnSoundOn = false;
}

QString MidiStuff::TakeUnreportedProblem() {
    if (problemReported_) return {};
    const QString problem = device_->Problem();
    // Set only once there is a text, so asking too early does not use up the single report.
    if (!problem.isEmpty()) problemReported_ = true;
    return problem;
}

void MidiStuff::CloseMidiOut() {
    // The note-off must go out before Close. On channel 2 its status byte is 0x80 + 2 = 0x82.
    if (soundingNote_ >= 0 && device_->IsOpen())
        send({static_cast<uint8_t>(kNoteOff + soundingChannel_),
              static_cast<uint8_t>(soundingNote_), 0});
    soundingNote_ = -1;
    device_->Close();
    sound_.blnMidiOpen = false;
}

void MidiStuff::SetMidiVoice(int32_t Voice) {
    sound_.lngVoice = Voice;
    SetChannelVoice(sound_.intChannel, Voice);
}

void MidiStuff::SendNoteOn(int32_t Pitch) {
    if (Pitch != -1) NoteOn(sound_.intChannel, Pitch);
}

void MidiStuff::SendNoteOff(int32_t Pitch) {
    if (Pitch != -1) NoteOff(sound_.intChannel, Pitch);
}

void MidiStuff::SetChannelVoice(int16_t Channel, int32_t Voice) {
    if (!channelFits(Channel)) return;
    // Stored ahead of the sending test, so channel 16 keeps its voice too.
    sound_.intChanVoice(Channel) = saturate16(Voice);
    if (channelSends(Channel))
        send({static_cast<uint8_t>(kProgramChange + Channel), dataByte(Voice)});
}

void MidiStuff::NoteOn(int16_t Channel, int32_t Pitch) {
    if (!channelSends(Channel)) return;
    const int32_t note = noteOf(Channel, Pitch);
    if (note < 0 || note > 127) return;
    send({static_cast<uint8_t>(kNoteOn + Channel), static_cast<uint8_t>(note),
          dataByte(sound_.intChanVolume(Channel))});
    // One note is remembered at a time; a later note-on replaces it.
    if (device_->IsOpen()) {
        soundingNote_ = note;
        soundingChannel_ = Channel;
    }
}

void MidiStuff::NoteOff(int16_t Channel, int32_t Pitch) {
    if (!channelSends(Channel)) return;
    const int32_t note = noteOf(Channel, Pitch);
    if (note < 0 || note > 127) return;
    send({static_cast<uint8_t>(kNoteOff + Channel), static_cast<uint8_t>(note), 0});
    if (note == soundingNote_ && Channel == soundingChannel_) soundingNote_ = -1;
}

} // namespace vostry
