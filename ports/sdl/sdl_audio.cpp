// Audio output on SDL2_mixer. Each recording is converted to the output's
// format once; a voice is one mixer channel playing such a recording at the
// level of its volume word. Channel 0 is kept for the tone synthesiser, whose
// one tone buffer is made when the output opens and refilled for every tone.
//
// The mixer reports a finished channel on its own thread; the report only
// puts the channel number on a lock-free queue, and sdlAudioPump runs the
// voice's completion on the game thread.
#include "ports/sdl/sdl_audio.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "platform/sound_effects.h"
#include "platform/tones.h"

void (*sdlAudioTrace)(const char* event) = nullptr;

namespace {

constexpr int OUTPUT_RATE = 44100;
constexpr int OUTPUT_CHANNELS = 2;
constexpr int BUFFER_FRAMES = 512;
constexpr int MIXER_CHANNELS = 32;
constexpr int TONE_CHANNEL = 0;
constexpr int MAX_RECORDINGS = 16;
constexpr int FINISHED_SLOTS = 64; // more than the channels that can be waiting
constexpr int MAX_LEVEL = MIX_MAX_VOLUME;
// The tone's envelope: a raised-cosine rise and fall, short enough to sound
// as a clean beep, long enough not to click.
constexpr int TONE_ATTACK_MS = 4;
constexpr int TONE_RELEASE_MS = 8;
// A tone that has not played out by then means the output has stalled.
constexpr Uint32 TONE_WAIT_LIMIT_MS = 1000;

struct Recording {
    const uint8_t* source; // the samples it was made from
    uint32_t length;
    Uint8* converted;
    Mix_Chunk chunk;
};

struct AudioState {
    bool open;
    int rate;
    Recording recordings[MAX_RECORDINGS];
    int recordingCount;
    // Game thread only: a channel stays busy from its start until its
    // completion has run, so the mixer never reuses it before.
    bool busy[MIXER_CHANNELS];
    void* headers[MIXER_CHANNELS];
    // Audio thread to game thread.
    int finished[FINISHED_SLOTS];
    std::atomic<uint32_t> finishedHead;
    std::atomic<uint32_t> finishedTail;
    std::atomic<int> deviceLevel{MAX_LEVEL};
    std::atomic<bool> muted{false};
    Sint16* tone;
    int toneFrames;
    Mix_Chunk toneChunk;
    SDL_sem* toneDone;
};

AudioState audio;

void trace(const char* kind, uint32_t value) {
    if (sdlAudioTrace != nullptr) {
        char line[32];
        std::snprintf(line, sizeof line, "%s %u", kind, value);
        sdlAudioTrace(line);
    }
}

// Audio thread (or the game thread inside Mix_HaltChannel): never blocks.
void SDLCALL channelFinished(int channel) {
    if (channel == TONE_CHANNEL) {
        SDL_SemPost(audio.toneDone);
        return;
    }
    const uint32_t tail = audio.finishedTail.load(std::memory_order_relaxed);
    audio.finished[tail % FINISHED_SLOTS] = channel;
    audio.finishedTail.store(tail + 1, std::memory_order_release);
}

// Audio thread: the device-wide level over the whole mix.
void SDLCALL applyDeviceLevel(void*, Uint8* stream, int length) {
    if (audio.muted.load(std::memory_order_relaxed)) {
        std::memset(stream, 0, static_cast<size_t>(length));
        return;
    }
    const int level = audio.deviceLevel.load(std::memory_order_relaxed);
    if (level >= MAX_LEVEL) {
        return;
    }
    auto* samples = reinterpret_cast<Sint16*>(stream);
    const int count = length / static_cast<int>(sizeof(Sint16));
    for (int i = 0; i < count; ++i) {
        samples[i] = static_cast<Sint16>(samples[i] * level / MAX_LEVEL);
    }
}

Recording* findRecording(const uint8_t* samples, uint32_t length) {
    for (int i = 0; i < audio.recordingCount; ++i) {
        Recording& r = audio.recordings[i];
        if (r.source == samples && r.length == length) {
            return &r;
        }
    }
    return nullptr;
}

// Converts 8-bit unsigned mono 11025 Hz samples to the output's format.
Recording* prepareRecording(const uint8_t* samples, uint32_t length) {
    if (audio.recordingCount == MAX_RECORDINGS || length == 0) {
        return nullptr;
    }
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, AUDIO_U8, 1, 11025, AUDIO_S16SYS, OUTPUT_CHANNELS, audio.rate) <
        0) {
        return nullptr;
    }
    if (length > static_cast<uint32_t>(INT_MAX / std::max(cvt.len_mult, 1))) {
        return nullptr;
    }
    cvt.len = static_cast<int>(length);
    cvt.buf = static_cast<Uint8*>(
        SDL_malloc(static_cast<size_t>(length) * static_cast<size_t>(std::max(cvt.len_mult, 1))));
    if (cvt.buf == nullptr) {
        return nullptr;
    }
    std::memcpy(cvt.buf, samples, length);
    if (cvt.needed && SDL_ConvertAudio(&cvt) != 0) {
        SDL_free(cvt.buf);
        return nullptr;
    }
    Recording& r = audio.recordings[audio.recordingCount++];
    r.source = samples;
    r.length = length;
    r.converted = cvt.buf;
    r.chunk =
        Mix_Chunk{0, cvt.buf, static_cast<Uint32>(cvt.needed ? cvt.len_cvt : cvt.len), MAX_LEVEL};
    return &r;
}

// Fills the tone buffer: a sine of the word's frequency at the word's
// loudness (bits 16..23, of 127), with a soft start and end.
void synthesiseTone(uint32_t messageWord) {
    const double frequency = static_cast<double>(messageWord & 0xFFFFu);
    const double loudness = static_cast<double>((messageWord >> 16) & 0x7Fu) / 127.0;
    const int frames = audio.toneFrames;
    const int attack = audio.rate * TONE_ATTACK_MS / 1000;
    const int release = audio.rate * TONE_RELEASE_MS / 1000;
    // A pitch the output cannot carry is left silent rather than folded down.
    const bool audible = frequency > 0.0 && frequency < audio.rate / 2.0;
    const double step = 2.0 * std::numbers::pi * frequency / audio.rate;
    for (int i = 0; i < frames; ++i) {
        double envelope = 1.0;
        if (i < attack) {
            envelope = 0.5 - 0.5 * std::cos(std::numbers::pi * i / attack);
        } else if (i >= frames - release) {
            envelope = 0.5 - 0.5 * std::cos(std::numbers::pi * (frames - 1 - i) / release);
        }
        const double value = audible ? 32767.0 * loudness * envelope * std::sin(step * i) : 0.0;
        const auto sample = static_cast<Sint16>(std::lround(value));
        for (int c = 0; c < OUTPUT_CHANNELS; ++c) {
            audio.tone[i * OUTPUT_CHANNELS + c] = sample;
        }
    }
}

void releaseBuffers() {
    for (int i = 0; i < audio.recordingCount; ++i) {
        SDL_free(audio.recordings[i].converted);
        audio.recordings[i] = Recording{};
    }
    audio.recordingCount = 0;
    delete[] audio.tone;
    audio.tone = nullptr;
    if (audio.toneDone != nullptr) {
        SDL_DestroySemaphore(audio.toneDone);
        audio.toneDone = nullptr;
    }
}

// ALSA's library writes every step of a device search that finds nothing to
// standard error, eight lines on a machine without sound. The window says in
// one line of its own that it plays silently; the library's handler is made
// quiet before SDL loads the library (the same one it then finds loaded).
void alsaSaysNothing(const char*, int, const char*, int, const char*, ...) {}

void quietenAlsa() {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    static void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return;
    }
    if (void* set = dlsym(library, "snd_lib_error_set_handler")) {
        reinterpret_cast<int (*)(Handler)>(set)(alsaSaysNothing);
    }
}

} // namespace

int sdlMixLevel(uint32_t volumeWord) {
    const uint32_t left = volumeWord & 0xFFFFu;
    const uint32_t right = volumeWord >> 16;
    const uint32_t level = std::max(left, right);
    return static_cast<int>((level * MAX_LEVEL + 0x7FFFu) / 0xFFFFu);
}

bool sdlAudioOpen() {
    if (audio.open) {
        return true;
    }
    quietenAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return false;
    }
    // The device may keep its own rate; everything is made at the rate it gives.
    if (Mix_OpenAudioDevice(OUTPUT_RATE, AUDIO_S16SYS, OUTPUT_CHANNELS, BUFFER_FRAMES, nullptr,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE) != 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    int rate = 0;
    Uint16 format = 0;
    int channels = 0;
    Mix_QuerySpec(&rate, &format, &channels);
    audio.toneDone = SDL_CreateSemaphore(0);
    if (format != AUDIO_S16SYS || channels != OUTPUT_CHANNELS || rate <= 0 ||
        audio.toneDone == nullptr || Mix_AllocateChannels(MIXER_CHANNELS) != MIXER_CHANNELS) {
        releaseBuffers();
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    audio.rate = rate;
    audio.toneFrames = rate * TONE_TICK_MS / 1000;
    audio.tone = new Sint16[static_cast<size_t>(audio.toneFrames * OUTPUT_CHANNELS)];
    audio.toneChunk =
        Mix_Chunk{0, reinterpret_cast<Uint8*>(audio.tone),
                  static_cast<Uint32>(static_cast<size_t>(audio.toneFrames * OUTPUT_CHANNELS) *
                                      sizeof(Sint16)),
                  MAX_LEVEL};
    audio.finishedHead.store(0);
    audio.finishedTail.store(0);
    for (int c = 0; c < MIXER_CHANNELS; ++c) {
        audio.busy[c] = false;
        audio.headers[c] = nullptr;
    }
    Mix_ChannelFinished(channelFinished);
    Mix_SetPostMix(applyDeviceLevel, nullptr);
    audio.open = true;
    // The recordings the game was started with.
    for (int32_t id = FIRST_SOUND_EFFECT; id <= LAST_SOUND_EFFECT; ++id) {
        const SoundEffect* effect = soundEffectById(id);
        if (effect->data != nullptr && effect->size > WAVE_HEADER_BYTES) {
            prepareRecording(effect->data + WAVE_HEADER_BYTES, effect->size - WAVE_HEADER_BYTES);
        }
    }
    return true;
}

void sdlAudioClose() {
    if (!audio.open) {
        return;
    }
    // Voices cut short end like any other: their completions run here.
    Mix_HaltChannel(-1);
    sdlAudioPump();
    Mix_ChannelFinished(nullptr);
    Mix_SetPostMix(nullptr, nullptr);
    Mix_CloseAudio();
    releaseBuffers();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audio.open = false;
}

void sdlAudioPump() {
    uint32_t head = audio.finishedHead.load(std::memory_order_relaxed);
    while (head != audio.finishedTail.load(std::memory_order_acquire)) {
        const int channel = audio.finished[head % FINISHED_SLOTS];
        ++head;
        audio.finishedHead.store(head, std::memory_order_release);
        if (channel <= TONE_CHANNEL || channel >= MIXER_CHANNELS || !audio.busy[channel]) {
            continue;
        }
        void* header = audio.headers[channel];
        audio.headers[channel] = nullptr;
        audio.busy[channel] = false;
        onEffectDone(header);
    }
}

int32_t sdlAudioDeviceCount() {
    return audio.open ? 1 : 0;
}

bool sdlAudioStartVoice(int32_t effectId, const uint8_t* samples, uint32_t length,
                        uint32_t volumeWord, void* header) {
    if (!audio.open) {
        return false;
    }
    // A recording the output was not opened with is converted at its first play.
    Recording* recording = findRecording(samples, length);
    if (recording == nullptr) {
        recording = prepareRecording(samples, length);
    }
    if (recording == nullptr) {
        return false;
    }
    int channel = TONE_CHANNEL + 1;
    while (channel < MIXER_CHANNELS && audio.busy[channel]) {
        ++channel;
    }
    if (channel == MIXER_CHANNELS) {
        return false;
    }
    audio.busy[channel] = true;
    audio.headers[channel] = header;
    Mix_Volume(channel, sdlMixLevel(volumeWord));
    if (Mix_PlayChannel(channel, &recording->chunk, 0) < 0) {
        audio.busy[channel] = false;
        audio.headers[channel] = nullptr;
        return false;
    }
    trace("effect", static_cast<uint32_t>(effectId));
    return true;
}

bool sdlAudioPlayTone(uint32_t messageWord, uint32_t volumeWord) {
    if (!audio.open) {
        return false;
    }
    synthesiseTone(messageWord);
    while (SDL_SemTryWait(audio.toneDone) == 0) {
    }
    Mix_Volume(TONE_CHANNEL, sdlMixLevel(volumeWord));
    if (Mix_PlayChannel(TONE_CHANNEL, &audio.toneChunk, 0) < 0) {
        return false;
    }
    trace("tone", messageWord & 0xFFFFu);
    if (SDL_SemWaitTimeout(audio.toneDone, TONE_WAIT_LIMIT_MS) != 0) {
        Mix_HaltChannel(TONE_CHANNEL);
    }
    return true;
}

void sdlAudioSetDeviceVolume(uint32_t volumeWord) {
    audio.deviceLevel.store(sdlMixLevel(volumeWord), std::memory_order_relaxed);
}

void sdlAudioSetMuted(bool muted) {
    audio.muted.store(muted, std::memory_order_relaxed);
}

bool sdlAudioMuted() {
    return audio.muted.load(std::memory_order_relaxed);
}

void sdlAudioPause(bool paused) {
    if (!audio.open) {
        return;
    }
    if (paused) {
        Mix_Pause(-1);
    } else {
        Mix_Resume(-1);
    }
}
