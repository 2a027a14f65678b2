#include "data/midi_primitives.h"

#include <algorithm>

namespace vostry {

namespace {
constexpr uint8_t kNoteOff = 0x80, kNoteOn = 0x90, kProgramChange = 0xC0;

uint8_t dataByte(long long v) {
    return static_cast<uint8_t>(std::clamp<long long>(v, 0, 127));
}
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
    if (device_ && device_->IsOpen()) CloseMidiOut();
    device_ = std::move(device);
    sound_.blnMidiOpen = false;
}

bool MidiStuff::channelFits() const {
    return sound_.intChannel >= 0 && sound_.intChannel <= 16;
}

// Channel 16 has settings but no status byte: its low nibble would spill
// into the message kind.
bool MidiStuff::channelSends() const {
    return sound_.intChannel >= 0 && sound_.intChannel <= 15;
}

int32_t MidiStuff::noteOf(int32_t Pitch) const {
    return static_cast<int32_t>(sound_.intChanBase(sound_.intChannel)) + Pitch;
}

void MidiStuff::send(std::vector<uint8_t> bytes) {
    device_->Send(bytes);
}

void MidiStuff::SetMidiVolume(int16_t Value) {
    if (channelFits()) sound_.intChanVolume(sound_.intChannel) = Value;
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
    if (!problem.isEmpty()) problemReported_ = true;
    return problem;
}

void MidiStuff::CloseMidiOut() {
    if (soundingNote_ >= 0 && device_->IsOpen())
        send({static_cast<uint8_t>(kNoteOff + soundingChannel_),
              static_cast<uint8_t>(soundingNote_), 0});
    soundingNote_ = -1;
    device_->Close();
    sound_.blnMidiOpen = false;
}

void MidiStuff::SetMidiVoice(int32_t Voice) {
    sound_.lngVoice = Voice;
    if (!channelFits()) return;
    sound_.intChanVoice(sound_.intChannel) = saturate16(Voice);
    if (channelSends())
        send({static_cast<uint8_t>(kProgramChange + sound_.intChannel), dataByte(Voice)});
}

void MidiStuff::SendNoteOn(int32_t Pitch) {
    if (Pitch == -1 || !channelSends()) return;
    const int32_t note = noteOf(Pitch);
    if (note < 0 || note > 127) return;
    send({static_cast<uint8_t>(kNoteOn + sound_.intChannel), static_cast<uint8_t>(note),
          dataByte(sound_.intChanVolume(sound_.intChannel))});
    if (device_->IsOpen()) {
        soundingNote_ = note;
        soundingChannel_ = sound_.intChannel;
    }
}

void MidiStuff::SendNoteOff(int32_t Pitch) {
    if (Pitch == -1 || !channelSends()) return;
    const int32_t note = noteOf(Pitch);
    if (note < 0 || note > 127) return;
    send({static_cast<uint8_t>(kNoteOff + sound_.intChannel), static_cast<uint8_t>(note), 0});
    if (note == soundingNote_ && sound_.intChannel == soundingChannel_) soundingNote_ = -1;
}

} // namespace vostry
