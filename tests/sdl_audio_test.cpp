// The SDL audio output on SDL's "disk" driver, which writes the mixed output
// to a file at the pace of a real device, so these run without a sound card.
#include <SDL_mixer.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "data/game_data.h"
#include "platform/platform.h"
#include "platform/sound_effects.h"
#include "platform/tones.h"
#include "ports/sdl/sdl_audio.h"
#include "sim/game_reset.h"
#include "wave_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int RATE = 44100;

// The left channel of the output, and a check that the right one matches it.
struct Output {
    std::vector<int16_t> left;
    bool channelsMatch = true;
};

class SdlAudio : public ::testing::Test {
  protected:
    std::filesystem::path outputFile;
    PlatformBinding binding{};
    std::vector<uint8_t> wave;

    void SetUp() override {
        // Named for the process too: another run of these tests at the same time
        // (another build's, or the sanitizer's) never writes into this one's output.
        outputFile =
            std::filesystem::path(::testing::TempDir()) /
            ("sdl_audio_" + std::to_string(getpid()) + "_" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".raw");
        std::filesystem::remove(outputFile);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", outputFile.c_str(), 1);
        resetGameData();
        defaultSettings();
        selectPlatformBinding(nullptr);
        binding = *currentPlatformBinding();
        binding.audioDeviceCount = sdlAudioDeviceCount;
        binding.audioStartVoice = sdlAudioStartVoice;
        binding.audioPlayTone = sdlAudioPlayTone;
        binding.audioSetDeviceVolume = sdlAudioSetDeviceVolume;
        selectPlatformBinding(&binding);
        // 200 ms of a steady level 32 above silence: 8192 once converted to 16 bits.
        wave = makeWave(std::vector<uint8_t>(2205, 160));
        loadSoundEffectFrom(*soundEffectById(135), 135, {wave.data(), uint32_t(wave.size())});
    }

    void TearDown() override {
        sdlAudioClose();
        sdlAudioSetDeviceVolume(0xFFFFFFFF);
        EXPECT_EQ(liveVoiceCount(), 0);
        destroySoundEffects();
        selectPlatformBinding(nullptr);
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        std::filesystem::remove(outputFile);
    }

    // Closes the output and reads what it wrote.
    Output closeAndRead() {
        sdlAudioClose();
        std::ifstream in(outputFile, std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        Output out;
        const size_t frames = bytes.size() / 4;
        for (size_t i = 0; i < frames; ++i) {
            int16_t lr[2];
            std::memcpy(lr, bytes.data() + 4 * i, 4);
            out.left.push_back(lr[0]);
            out.channelsMatch = out.channelsMatch && lr[0] == lr[1];
        }
        return out;
    }

    static void waitMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    // Waits until the mixer has played every voice out: a loaded machine may
    // run the output late, but it still plays all of it. True when it has.
    static bool waitUntilPlayedOut() {
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (Mix_Playing(-1) != 0) {
            if (Clock::now() > end) {
                return false;
            }
            waitMs(10);
        }
        return true;
    }
};

// Frames within 1% of a level: the resampler leaves a slight ripple on a steady one.
int64_t framesNear(const std::vector<int16_t>& s, int level) {
    const int tolerance = level / 100 + 4;
    return std::count_if(s.begin(), s.end(),
                         [&](int16_t v) { return std::abs(v - level) <= tolerance; });
}

// Pitch from the rising zero crossings of the samples [from, to).
double pitchOf(const std::vector<int16_t>& s, size_t from, size_t to) {
    double first = -1, last = -1;
    int cycles = -1;
    for (size_t i = from + 1; i < to; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            const double at = static_cast<double>(i - 1) + s[i - 1] / double(s[i - 1] - s[i]);
            if (first < 0) {
                first = at;
            }
            last = at;
            ++cycles;
        }
    }
    return cycles > 0 ? cycles * RATE / (last - first) : 0.0;
}

// The stretches where the output is not silent, as [begin, end) frames;
// stretches closer than `gap` frames are one.
std::vector<std::pair<size_t, size_t>> soundingStretches(const std::vector<int16_t>& s,
                                                         size_t gap = 100) {
    std::vector<std::pair<size_t, size_t>> stretches;
    for (size_t i = 0; i < s.size(); ++i) {
        if (std::abs(s[i]) < 64) {
            continue;
        }
        if (!stretches.empty() && i - stretches.back().second <= gap) {
            stretches.back().second = i + 1;
        } else {
            stretches.push_back({i, i + 1});
        }
    }
    return stretches;
}

TEST_F(SdlAudio, OverlappingVoicesSumAndCompleteOnTheGameThread) {
    ASSERT_TRUE(sdlAudioOpen());
    EXPECT_EQ(sdlAudioDeviceCount(), 1);
    SoundEffect& effect = *soundEffectById(135);
    ASSERT_NE(play(effect, game.settings.volume), nullptr);
    ASSERT_NE(play(effect, game.settings.volume), nullptr);
    ASSERT_TRUE(waitUntilPlayedOut());
    // Both have played, but their clean-up waits for the game thread.
    EXPECT_EQ(liveVoiceCount(), 2);
    sdlAudioPump();
    EXPECT_EQ(liveVoiceCount(), 0);

    game.settings.volume = 4; // 0x5000: 40 of 128
    ASSERT_NE(play(effect, game.settings.volume), nullptr);
    ASSERT_TRUE(waitUntilPlayedOut());
    sdlAudioPump();

    game.settings.volume = 8;
    sdlAudioSetDeviceVolume(streamVolume(2)); // the whole output at 8 of 128
    ASSERT_NE(play(effect, game.settings.volume), nullptr);
    ASSERT_TRUE(waitUntilPlayedOut());
    sdlAudioPump();
    EXPECT_EQ(liveVoiceCount(), 0);

    const Output out = closeAndRead();
    EXPECT_TRUE(out.channelsMatch);
    // 200 ms is 8820 frames; most of each play sits at its steady level.
    EXPECT_GT(framesNear(out.left, 2 * 8192), 8000);
    EXPECT_GT(framesNear(out.left, 8192 * 40 / 128), 8000);
    EXPECT_GT(framesNear(out.left, 8192 * 8 / 128), 8000);
    // One voice alone at full level only while the other starts (at most a buffer late).
    EXPECT_LT(framesNear(out.left, 8192), 1200);
    // The resampler rings a little at the start of a step, nothing more.
    EXPECT_LE(*std::max_element(out.left.begin(), out.left.end()), 2 * 8192 * 115 / 100);
}

TEST_F(SdlAudio, ATonePlaysOneTickAtItsPitchAndLoudnessAndBlocks) {
    ASSERT_TRUE(sdlAudioOpen());
    const auto start = Clock::now();
    playTone(1200, game.settings.volume);
    const auto loudMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    game.settings.volume = 1;
    const auto quietStart = Clock::now();
    playTone(1200, game.settings.volume);
    const auto quietMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - quietStart).count();
    // One tick, give or take a buffer or two of the output.
    EXPECT_GE(loudMs, 85);
    EXPECT_LE(loudMs, 200);
    EXPECT_GE(quietMs, 85);
    EXPECT_LE(quietMs, 200);

    const Output out = closeAndRead();
    EXPECT_TRUE(out.channelsMatch);
    const auto stretches = soundingStretches(out.left);
    ASSERT_EQ(stretches.size(), 1u); // the tone at setting 1 is silent
    const auto [begin, end] = stretches[0];
    EXPECT_NEAR(static_cast<double>(end - begin), RATE / 10.0, RATE / 100.0);
    EXPECT_NEAR(pitchOf(out.left, begin, end), 1200.0, 3.0);
    const int peak =
        *std::max_element(out.left.begin() + long(begin), out.left.begin() + long(end));
    EXPECT_NEAR(peak, 32767 * 63 / 127, 60);
    // The rise and fall are gentle: no step between neighbours beyond a sine's own.
    int steepest = 0;
    for (size_t i = 1; i < out.left.size(); ++i) {
        steepest = std::max(steepest, std::abs(out.left[i] - out.left[i - 1]));
    }
    EXPECT_LE(steepest, static_cast<int>(peak * 2 * 3.1416 * 1200 / RATE) + 40);
}

TEST_F(SdlAudio, FanfareTonesFollowOneAnother) {
    ASSERT_TRUE(sdlAudioOpen());
    for (int32_t f : {1200, 1500, 1700}) {
        playTone(f, game.settings.volume);
    }
    const Output out = closeAndRead();
    // Each tone fades out before the next fades in; split them where they fade.
    const auto stretches = soundingStretches(out.left, 20);
    ASSERT_EQ(stretches.size(), 3u);
    const double expected[3] = {1200, 1500, 1700};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(pitchOf(out.left, stretches[i].first, stretches[i].second), expected[i], 4.0);
        if (i > 0) {
            EXPECT_GE(stretches[i].first, stretches[i - 1].second);
        }
    }
}

// Muting silences everything, tones included, without touching the levels the
// game set; a paused voice neither sounds nor completes until it goes on.
TEST_F(SdlAudio, MuteSilencesAndPauseHoldsWithoutChangingTheLevels) {
    ASSERT_TRUE(sdlAudioOpen());
    SoundEffect& effect = *soundEffectById(135);
    sdlAudioSetMuted(true);
    EXPECT_TRUE(sdlAudioMuted());
    ASSERT_NE(play(effect, game.settings.volume), nullptr);
    playTone(1200, game.settings.volume);
    ASSERT_TRUE(waitUntilPlayedOut());
    sdlAudioPump();
    EXPECT_EQ(liveVoiceCount(), 0); // a muted voice still plays out and completes
    sdlAudioSetMuted(false);
    EXPECT_EQ(game.settings.volume, 8);

    ASSERT_NE(play(effect, game.settings.volume), nullptr);
    sdlAudioPause(true);
    waitMs(400);
    sdlAudioPump();
    EXPECT_EQ(liveVoiceCount(), 1);
    sdlAudioPause(false);
    ASSERT_TRUE(waitUntilPlayedOut());
    sdlAudioPump();
    EXPECT_EQ(liveVoiceCount(), 0);

    const Output out = closeAndRead();
    const auto stretches = soundingStretches(out.left);
    // Only the unmuted play sounds, whole, at the full level.
    ASSERT_EQ(stretches.size(), 1u);
    EXPECT_GT(framesNear(out.left, 8192), 8000);
}

TEST_F(SdlAudio, WithoutADeviceEffectsAndTonesDoNothing) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    ASSERT_FALSE(sdlAudioOpen());
    EXPECT_EQ(sdlAudioDeviceCount(), 0);
    EXPECT_EQ(play(*soundEffectById(135), game.settings.volume), nullptr);
    const auto start = Clock::now();
    playTone(800, game.settings.volume);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(20));
    EXPECT_FALSE(sdlAudioPlayTone(800 | TONE_ON, 0xFFFFFFFF));
}

TEST_F(SdlAudio, VolumeWordsMapExactlyOntoTheMixerScale) {
    const struct {
        int32_t setting;
        int level;
    } cases[] = {{1, 0}, {2, 8}, {3, 24}, {4, 40}, {5, 56}, {6, 72}, {7, 88}, {8, 128}};
    for (const auto& c : cases) {
        EXPECT_EQ(sdlMixLevel(streamVolume(c.setting)), c.level) << "setting " << c.setting;
    }
}

} // namespace
