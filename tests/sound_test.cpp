/*
 * Checks which sounds the game starts, at what volume and from which bytes, by putting recording
 * functions in place of the platform's audio output. A test calls the effect or tone code, which
 * goes through the selected binding to the recorder; the test then reads what was asked for. A
 * voice started this way counts as live until its header is handed to onEffectDone, so tests must
 * report each started voice once, either themselves or through the fixture. Synthetic recordings
 * stand in for the real ones, except where the program's own resources are loaded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "data/game_data.h"
#include "platform/platform.h"
#include "platform/sound_effects.h"
#include "platform/tones.h"
#include "ports/headless/headless_audio.h"
#include "sim/game_reset.h"
#include "sim/pins.h"
#include "wave_fixture.h"

namespace {

// A view that owns nothing: the vector must stay alive and unchanged in size while the result is
// in use.
ResourceBytes bytesOf(const std::vector<uint8_t>& v) {
    return {v.data(), static_cast<uint32_t>(v.size())};
}

struct VoiceStart {
    int32_t effectId;
    const uint8_t* samples;
    uint32_t length;
    uint32_t volumeWord;
    // Identifies this play. Handing it to onEffectDone ends the voice, which must happen once per
    // start.
    void* header;
};

// What the game asked of the audio output.
struct AudioRecorder {
    int32_t devices = 1;
    int32_t refusals = 0; // voice starts (or tones) refused before one is accepted
    // Unlike refusals, which count down, this refuses every tone until a test sets it back to
    // true.
    bool toneAvailable = true;
    std::vector<VoiceStart> voices;
    // Counts refused starts too, so it shows how often the output was tried, where voices shows
    // what was accepted.
    int32_t voiceAttempts = 0;
    std::vector<uint32_t> toneWords;
    std::vector<uint32_t> toneVolumes;
    std::vector<uint32_t> deviceVolumes;
};
AudioRecorder rec;

int32_t recDevices() {
    return rec.devices;
}
// A refusal is noted in the count but not in voices, so voices holds just the headers that still
// need an onEffectDone.
bool recVoice(int32_t id, const uint8_t* samples, uint32_t length, uint32_t volume, void* header) {
    ++rec.voiceAttempts;
    if (rec.refusals > 0) {
        --rec.refusals;
        return false;
    }
    rec.voices.push_back({id, samples, length, volume, header});
    return true;
}
bool recTone(uint32_t word, uint32_t volume) {
    if (!rec.toneAvailable) {
        return false;
    }
    rec.toneWords.push_back(word);
    rec.toneVolumes.push_back(volume);
    return true;
}
void recDeviceVolume(uint32_t volume) {
    rec.deviceVolumes.push_back(volume);
}

class Sound : public ::testing::Test {
  protected:
    // A copy of the default platform with its audio entries replaced. It is a member, so TearDown
    // deselects it before the fixture goes away.
    PlatformBinding binding{};
    std::vector<std::vector<uint8_t>> waves;

    void SetUp() override {
        rec = AudioRecorder{};
        resetGameData();
        defaultSettings();
        // Deselecting first makes currentPlatformBinding give the default platform, whose other
        // entries the copy keeps.
        selectPlatformBinding(nullptr);
        binding = *currentPlatformBinding();
        binding.audioDeviceCount = recDevices;
        binding.audioStartVoice = recVoice;
        binding.audioPlayTone = recTone;
        binding.audioSetDeviceVolume = recDeviceVolume;
        selectPlatformBinding(&binding);
        // Each effect gets a recording of its own length, so a play shows which it is.
        for (int32_t id = FIRST_SOUND_EFFECT; id <= LAST_SOUND_EFFECT; ++id) {
            // The sample count equals the id, so effect 132 has 132 samples; 0x80 is silence in
            // 8-bit sound.
            waves.push_back(makeWave(std::vector<uint8_t>(static_cast<size_t>(id), 0x80)));
            loadSoundEffectFrom(*soundEffectById(id), id, bytesOf(waves.back()));
        }
    }

    void TearDown() override {
        // Voices end before the effects are destroyed, because their samples point into the
        // effects' data. A count other than 0 here means that a voice was started without being
        // recorded or was not released.
        finishVoices();
        EXPECT_EQ(liveVoiceCount(), 0);
        destroySoundEffects();
        selectPlatformBinding(nullptr);
    }

    // The output reports every voice it started as played.
    void finishVoices() {
        for (const VoiceStart& v : rec.voices) {
            onEffectDone(v.header);
        }
        // Forgetting the headers keeps a later call, such as the one in TearDown, from reporting
        // the same voice twice.
        rec.voices.clear();
    }
};

// Both halves of the word carry the same level, one for each channel. Settings 2 to 7 give (2 x
// setting - 3) x 0x1000, so 5 gives 0x7000; 1 is silent and 8 is full volume.
TEST_F(Sound, VolumeWordsOfTheEightSettings) {
    const struct {
        int32_t setting;
        uint32_t word;
    } cases[] = {{1, 0x00000000}, {2, 0x10001000}, {3, 0x30003000}, {4, 0x50005000},
                 {5, 0x70007000}, {6, 0x90009000}, {7, 0xB000B000}, {8, 0xFFFFFFFF}};
    for (const auto& c : cases) {
        EXPECT_EQ(streamVolume(c.setting), c.word) << "setting " << c.setting;
    }
}

// Ids 131 and 139 lie just outside the range and must not even reach the output; the 7 attempts at
// the end are those of 132 to 138.
TEST_F(Sound, EachIdPlaysItsOwnRecordingAndNoOtherIdPlaysAnything) {
    for (int32_t id = 131; id <= 139; ++id) {
        rec.voices.clear();
        playSoundEffect(id, game.settings.volume);
        if (id < FIRST_SOUND_EFFECT || id > LAST_SOUND_EFFECT) {
            EXPECT_TRUE(rec.voices.empty()) << id;
            continue;
        }
        ASSERT_EQ(rec.voices.size(), 1u) << id;
        const SoundEffect& effect = *soundEffectById(id);
        EXPECT_EQ(rec.voices[0].effectId, id);
        // The voice plays the effect's own copy, from the byte after the header.
        EXPECT_EQ(rec.voices[0].samples, effect.data + 44);
        // The length is the count of samples without the 44 header bytes, which by the fixture's
        // choice equals the id.
        EXPECT_EQ(rec.voices[0].length, static_cast<uint32_t>(id));
        EXPECT_EQ(rec.voices[0].volumeWord, 0xFFFFFFFFu);
        // Reported here and then cleared, so that TearDown does not end the voice again.
        onEffectDone(rec.voices[0].header);
        rec.voices.clear();
    }
    EXPECT_EQ(rec.voiceAttempts, 7);
}

// The sound depends on how many pins fall: 1 gives 133, 2 gives 134, 3 and 4 share 135, 5 gives
// 136, 7 and 9 share 137, and all ten give 138. With none falling there is no pin sound.
TEST_F(Sound, PinsKnockedDownChooseTheirSound) {
    // A hit-table row that strikes every standing pin: the standing pins are
    // exactly the ones that fall.
    game.ball.lateral = 80 * 256;
    // A lateral of 80 * 256 makes resolvePins read row 80 - 7 = 73; the two must change together,
    // or the pins would be judged by a row this test did not fill.
    const int32_t row = 80 - 7;
    for (int32_t i = 0; i < PIN_COUNT; ++i) {
        game.hitTable.rows[row][i] = 1;
        game.hitTable.rows[row][10 + i] = 0;
    }
    const struct {
        int32_t standing;
        int32_t effect; // 0: no pin sound
    } cases[] = {{0, 0},   {1, 133}, {2, 134}, {3, 135}, {4, 135},
                 {5, 136}, {7, 137}, {9, 137}, {10, 138}};
    for (const auto& c : cases) {
        for (int32_t i = 0; i < PIN_COUNT; ++i) {
            // The pins are set up again for each case, since the previous call knocked them down.
            game.match.pins[i] = i < c.standing ? 1 : 0;
        }
        resolvePins();
        if (c.effect == 0) {
            EXPECT_TRUE(rec.voices.empty()) << c.standing << " pins";
        } else {
            ASSERT_EQ(rec.voices.size(), 1u) << c.standing << " pins";
            EXPECT_EQ(rec.voices[0].effectId, c.effect) << c.standing << " pins";
        }
        // Empties voices, so the next case can expect exactly one.
        finishVoices();
    }
}

// Each play gets a header of its own, while both read the same sample bytes. The effect's stream
// field names just the latest play, so the earlier voice can be ended only through the pointer
// play returned.
TEST_F(Sound, PlaysOverlapAndEachVoiceIsFreedWhenItEnds) {
    SoundEffect& effect = *soundEffectById(135);
    void* first = play(effect, game.settings.volume);
    void* second = play(effect, game.settings.volume);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(effect.stream, second);
    ASSERT_EQ(rec.voices.size(), 2u);
    EXPECT_EQ(rec.voices[0].samples, rec.voices[1].samples); // no copy per play
    EXPECT_EQ(liveVoiceCount(), 2);
    onEffectDone(first);
    EXPECT_EQ(liveVoiceCount(), 1);
    onEffectDone(second);
    EXPECT_EQ(liveVoiceCount(), 0);
    // Both voices have been reported already, and TearDown must not report them again.
    rec.voices.clear();
}

// The volume is fixed when a voice starts: the second play at setting 5 leaves the first one's
// word at 0. Setting 1 still starts a voice, with a zero volume word.
TEST_F(Sound, TheSettingAtEachPlayGivesItsVolume) {
    game.settings.volume = 1;
    playSoundEffect(132, game.settings.volume); // still plays, silently
    game.settings.volume = 5;
    playSoundEffect(132, game.settings.volume);
    ASSERT_EQ(rec.voices.size(), 2u);
    EXPECT_EQ(rec.voices[0].volumeWord, 0u);
    EXPECT_EQ(rec.voices[1].volumeWord, 0x70007000u);
}

TEST_F(Sound, LoadingTakesTheFormatAsItStandsAndTheSamplesFromByte44) {
    std::vector<uint8_t> w = makeWave({1, 2, 3, 4, 5});
    // The rate 11025 is 0x2B11, stored low byte first, so this turns it into the 0x2B34 expected
    // below.
    w[28] = 0x34; // bytes per second: not checked, copied
    // The length comes from the file size instead: 49 - 44 = 5 samples, not 99.
    w[40] = 99;   // the data chunk's length is not read
    SoundEffect& effect = *soundEffectById(133);
    loadSoundEffectFrom(effect, 133, bytesOf(w));
    w.assign(w.size(), 0); // the effect holds a copy of its own
    EXPECT_EQ(effect.size, 49u);
    EXPECT_EQ(effect.format.wFormatTag, 1);
    EXPECT_EQ(effect.format.nChannels, 1);
    EXPECT_EQ(effect.format.nSamplesPerSec, 11025u);
    EXPECT_EQ(effect.format.nAvgBytesPerSec, 0x2B34u);
    EXPECT_EQ(effect.format.nBlockAlign, 1);
    EXPECT_EQ(effect.format.wBitsPerSample, 8);
    EXPECT_EQ(effect.format.cbSize, 0);
    playSoundEffect(133, game.settings.volume);
    ASSERT_EQ(rec.voices.size(), 1u);
    ASSERT_EQ(rec.voices[0].length, 5u);
    EXPECT_EQ(std::vector<uint8_t>(rec.voices[0].samples, rec.voices[0].samples + 5),
              (std::vector<uint8_t>{1, 2, 3, 4, 5}));
}

// Whatever fails, play returns null, leaves the stream field null and keeps no header. The first
// four cases fail on the recording, the last two on the output.
TEST_F(Sound, NothingPlaysWhenTheRecordingOrTheOutputFails) {
    const std::vector<uint8_t> shortWave(40, 0x80);
    const std::vector<uint8_t> wide = makeWave(std::vector<uint8_t>(64, 0), 16);
    const std::vector<uint8_t> fast = makeWave(std::vector<uint8_t>(64, 0x80), 8, 22050);
    const struct {
        const char* what;
        const std::vector<uint8_t>* wave; // null: the resource is missing
        int32_t devices;
        int32_t refusals;
    } cases[] = {
        {"missing resource", nullptr, 1, 0},   {"shorter than its header", &shortWave, 1, 0},
        {"16-bit recording", &wide, 1, 0},     {"22050 Hz recording", &fast, 1, 0},
        {"no output device", &waves[0], 0, 0}, {"every device refuses", &waves[0], 2, 2},
    };
    for (const auto& c : cases) {
        rec.devices = c.devices;
        // Two devices and two refusals use up every try. In the other cases a start would be
        // accepted, so an empty voices list shows that none was made.
        rec.refusals = c.refusals;
        rec.voiceAttempts = 0;
        SoundEffect& effect = *soundEffectById(132);
        if (c.wave == nullptr) {
            loadSoundEffect(effect, 131); // the program has no recording 131
        } else {
            loadSoundEffectFrom(effect, 132, bytesOf(*c.wave));
        }
        EXPECT_EQ(play(effect, game.settings.volume), nullptr) << c.what;
        EXPECT_EQ(effect.stream, nullptr) << c.what;
        EXPECT_TRUE(rec.voices.empty()) << c.what;
        EXPECT_EQ(liveVoiceCount(), 0) << c.what; // the header went back at once
        EXPECT_LE(rec.voiceAttempts, c.devices) << c.what;
    }
}

// Three devices allow three tries; the first two are refused and the third is accepted. One more
// refusal would have made play return null.
TEST_F(Sound, AVoiceStartIsTriedOncePerDevice) {
    rec.devices = 3;
    rec.refusals = 2;
    EXPECT_NE(play(*soundEffectById(136), game.settings.volume), nullptr);
    EXPECT_EQ(rec.voiceAttempts, 3);
    EXPECT_EQ(rec.voices.size(), 1u);
}

TEST_F(Sound, DevicesRefuseTheVolumeFormatAndKeepTheirLevel) {
    rec.devices = 2;
    applyVolumeToDevices(game.settings.volume);
    // The recorder would hold any level sent to a device, so an empty list shows that no device
    // volume was set.
    EXPECT_TRUE(rec.deviceVolumes.empty());
}

TEST_F(Sound, TheEffectsOfTheProgramLoadFromItsResources) {
    // Drops the fixture's synthetic recordings, so what is checked below can only come from
    // createSoundEffects.
    destroySoundEffects();
    createSoundEffects();
    for (int32_t id = FIRST_SOUND_EFFECT; id <= LAST_SOUND_EFFECT; ++id) {
        const ResourceBytes r = findResource(ResourceKind::Sound, id);
        const SoundEffect& effect = *soundEffectById(id);
        EXPECT_EQ(effect.size, r.size) << id;
        if (r.data != nullptr) {
            ASSERT_NE(effect.data, nullptr);
            EXPECT_NE(effect.data, r.data) << id; // a copy, not the resource itself
            EXPECT_EQ(std::memcmp(effect.data, r.data, r.size), 0) << id;
        } else {
            // A missing resource leaves the effect without data instead of stopping the load, and
            // the remaining effects are still checked.
            EXPECT_EQ(effect.data, nullptr) << id;
        }
    }
    // TearDown calls this once more, so destroying effects that are already empty has to be
    // harmless.
    destroySoundEffects();
    for (int32_t id = FIRST_SOUND_EFFECT; id <= LAST_SOUND_EFFECT; ++id) {
        EXPECT_EQ(soundEffectById(id)->data, nullptr) << id;
    }
}

// The low half of the word is the frequency: 1200 is 0x04B0. The first event starts the tone
// without delay; the second, one tick later with an empty message, closes the stream after the
// hold.
TEST_F(Sound, ToneWordHoldAndStream) {
    game.settings.volume = 3;
    playTone(1200, game.settings.volume);
    EXPECT_EQ(tonePlayer.toneMessages[0], 0x203F04B0u);
    EXPECT_EQ(tonePlayer.toneHolds[0], 1u);
    EXPECT_EQ(tonePlayer.toneEvents[0].DeltaTicks, 0u);
    EXPECT_EQ(tonePlayer.toneEvents[0].MidiMsg, 0x203F04B0u);
    EXPECT_EQ(tonePlayer.toneEvents[1].DeltaTicks, 1u);
    EXPECT_EQ(tonePlayer.toneEvents[1].MidiMsg, 0u);
    // The remaining events of the nine must be zero, so nothing from a longer stream follows the
    // closing event.
    for (int i = 2; i < 9; ++i) {
        EXPECT_EQ(tonePlayer.toneEvents[i].DeltaTicks, 0u) << i;
        EXPECT_EQ(tonePlayer.toneEvents[i].MidiMsg, 0u) << i;
    }
    EXPECT_EQ(rec.toneWords, std::vector<uint32_t>{0x203F04B0u});
    EXPECT_EQ(rec.toneVolumes, std::vector<uint32_t>{0x30003000u});
}

TEST_F(Sound, ARefusedToneReturnsAtOnceAndTheNextTriesAgain) {
    rec.toneAvailable = false;
    const uint32_t word = 800 | TONE_ON;
    const uint32_t hold = 1;
    // The stream call reports the refusal as -1. playTone returns nothing, and the single word
    // recorded at the end shows that refused tones are not kept for later.
    EXPECT_EQ(playToneStream(1, &word, &hold, game.settings.volume), -1);
    playTone(800, game.settings.volume);
    EXPECT_TRUE(rec.toneWords.empty());
    rec.toneAvailable = true;
    playTone(800, game.settings.volume);
    EXPECT_EQ(rec.toneWords, std::vector<uint32_t>{word});
}

// A stream needs one event per message and one to close it, so nine events hold eight messages.
// Nine messages and none at all are both turned away before any tone sounds.
TEST_F(Sound, AStreamOfMoreMessagesThanEventsIsRefused) {
    const uint32_t words[9] = {500 | TONE_ON,  600 | TONE_ON,  700 | TONE_ON,
                               800 | TONE_ON,  900 | TONE_ON,  1000 | TONE_ON,
                               1100 | TONE_ON, 1200 | TONE_ON, 1300 | TONE_ON};
    const uint32_t holds[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(playToneStream(9, words, holds, game.settings.volume), -1);
    EXPECT_EQ(playToneStream(0, words, holds, game.settings.volume), -1);
    EXPECT_TRUE(rec.toneWords.empty());
    // Eight fill the events up to the last, which closes the stream.
    EXPECT_EQ(playToneStream(8, words, holds, game.settings.volume), 0);
    EXPECT_EQ(rec.toneWords.size(), 8u);
    // The closing event waits for the hold of the eighth message, 1 tick.
    EXPECT_EQ(tonePlayer.toneEvents[8].DeltaTicks, 1u);
    EXPECT_EQ(tonePlayer.toneEvents[8].MidiMsg, 0u);
}

// The headless output ends its voices itself when pumped, so both plays stay live until then. They
// never enter rec.voices, and TearDown has nothing to report for them.
TEST_F(Sound, HeadlessVoicesEndAtTheNextPump) {
    binding.audioDeviceCount = headlessAudioDeviceCount;
    binding.audioStartVoice = headlessAudioStartVoice;
    binding.audioPlayTone = headlessAudioPlayTone;
    selectPlatformBinding(&binding);
    playSoundEffect(132, game.settings.volume);
    playSoundEffect(132, game.settings.volume);
    EXPECT_EQ(liveVoiceCount(), 2);
    headlessAudioPump();
    EXPECT_EQ(liveVoiceCount(), 0);
    // A tone takes its tick of virtual time and is never refused.
    const uint32_t word = 1200 | TONE_ON;
    const uint32_t hold = 1;
    EXPECT_EQ(playToneStream(1, &word, &hold, game.settings.volume), 0);
}

} // namespace
