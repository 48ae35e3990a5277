// The recorded effects: the throw and six pin sounds graded by the count of
// pins knocked down. Each recording is copied once at program start; a play
// hands the copy's samples to the audio output as a voice of its own, so
// effects overlap freely.
#include "platform/sound_effects.h"

#include <cstring>

#include "platform/platform.h"

namespace {

constexpr int32_t EFFECT_COUNT = LAST_SOUND_EFFECT - FIRST_SOUND_EFFECT + 1;
SoundEffect effects[EFFECT_COUNT];
int32_t liveVoices = 0;

// The voices play 8-bit unsigned mono PCM at 11025 samples per second; a
// recording in any other form would not open, so it never plays.
bool playableFormat(const WaveFormat& format) {
    return format.wFormatTag == 1 && format.nChannels == 1 && format.nSamplesPerSec == 11025 &&
           format.wBitsPerSample == 8 && format.nBlockAlign == 1;
}

uint16_t word16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t word32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

} // namespace

void loadSoundEffectFrom(SoundEffect& effect, int32_t id, ResourceBytes recording) {
    freeSoundEffect(effect);
    effect.id = id;
    if (recording.data == nullptr) {
        return;
    }
    effect.size = recording.size;
    effect.data = new uint8_t[recording.size == 0 ? 1 : recording.size];
    std::memcpy(effect.data, recording.data, recording.size);
    // The format is bytes 20 to 35 as they stand; a recording too short to
    // hold them keeps a zero format (and has no samples anyway).
    if (effect.size >= 36) {
        const uint8_t* f = effect.data + 20;
        effect.format.wFormatTag = word16(f);
        effect.format.nChannels = word16(f + 2);
        effect.format.nSamplesPerSec = word32(f + 4);
        effect.format.nAvgBytesPerSec = word32(f + 8);
        effect.format.nBlockAlign = word16(f + 12);
        effect.format.wBitsPerSample = word16(f + 14);
        effect.format.cbSize = 0;
    }
}

void loadSoundEffect(SoundEffect& effect, int32_t id) {
    loadSoundEffectFrom(effect, id, findResource(ResourceKind::Sound, id));
}

void freeSoundEffect(SoundEffect& effect) {
    delete[] effect.data;
    effect = SoundEffect{};
}

void* play(SoundEffect& effect, int32_t volume) {
    // A recording shorter than its header has no samples and never plays.
    if (effect.data == nullptr || effect.size < WAVE_HEADER_BYTES) {
        return nullptr;
    }
    auto* header = new WaveHeader{};
    header->lpData = effect.data + WAVE_HEADER_BYTES;
    header->dwBufferLength = effect.size - WAVE_HEADER_BYTES;
    const int32_t devices = platformAudioDeviceCount();
    if (devices <= 0 || !playableFormat(effect.format)) {
        delete header;
        return nullptr;
    }
    const uint32_t level = streamVolume(volume);
    bool started = false;
    for (int32_t attempt = 0; attempt < devices && !started; ++attempt) {
        started = platformAudioStartVoice(effect.id, header->lpData, header->dwBufferLength, level,
                                          header);
    }
    if (!started) {
        delete header;
        return nullptr;
    }
    ++liveVoices;
    effect.stream = header;
    return header;
}

void onEffectDone(void* header) {
    if (header == nullptr) {
        return;
    }
    delete static_cast<WaveHeader*>(header);
    --liveVoices;
}

void playSoundEffect(int32_t id, int32_t volume) {
    if (SoundEffect* effect = soundEffectById(id)) {
        play(*effect, volume);
    }
}

uint32_t streamVolume(int32_t setting) {
    // The level of each channel; a setting outside 1..8 (a damaged settings
    // file) is taken as the nearest one.
    static constexpr uint32_t levels[8] = {0,      0x1000, 0x3000, 0x5000,
                                           0x7000, 0x9000, 0xB000, 0xFFFF};
    const int32_t index = setting < 1 ? 0 : setting > 8 ? 7 : setting - 1;
    const uint32_t level = levels[index];
    return level | (level << 16);
}

void applyVolumeToDevices(int32_t volume) {
    // Each device is opened with this format to take the level; the outputs
    // open only for the form the voices play, so a device refuses it and
    // keeps its level, and the loudness is that of each stream alone.
    constexpr WaveFormat format = {1, 1, 8000000, 8000000, 1, 8, 0};
    if (platformAudioDeviceCount() <= 0) {
        return;
    }
    const uint32_t level = streamVolume(volume);
    for (int32_t device = 0; device < platformAudioDeviceCount(); ++device) {
        if (playableFormat(format)) {
            platformAudioSetDeviceVolume(level);
        }
    }
}

void createSoundEffects() {
    for (int32_t id = FIRST_SOUND_EFFECT + 1; id <= LAST_SOUND_EFFECT; ++id) {
        loadSoundEffect(*soundEffectById(id), id);
    }
    loadSoundEffect(*soundEffectById(FIRST_SOUND_EFFECT), FIRST_SOUND_EFFECT);
}

void destroySoundEffects() {
    freeSoundEffect(*soundEffectById(FIRST_SOUND_EFFECT));
    for (int32_t id = LAST_SOUND_EFFECT; id > FIRST_SOUND_EFFECT; --id) {
        freeSoundEffect(*soundEffectById(id));
    }
}

SoundEffect* soundEffectById(int32_t id) {
    if (id < FIRST_SOUND_EFFECT || id > LAST_SOUND_EFFECT) {
        return nullptr;
    }
    return &effects[id - FIRST_SOUND_EFFECT];
}

VoiceState setAsideVoices() {
    VoiceState state{};
    for (int32_t i = 0; i < EFFECT_COUNT; ++i) {
        state.latest[i] = effects[i].stream;
        effects[i].stream = nullptr;
    }
    return state;
}

void restoreVoices(const VoiceState& state) {
    for (int32_t i = 0; i < EFFECT_COUNT; ++i) {
        effects[i].stream = state.latest[i];
    }
}

int32_t liveVoiceCount() {
    return liveVoices;
}
