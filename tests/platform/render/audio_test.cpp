/*
 * Plays a generated tone through SDL without real sound hardware and compares what MusicSource
 * reports with what SDL_mixer itself reports. SDL_mixer has a single music stream with one volume,
 * so sources compete for it and only the one holding it may change it. The device is process-wide
 * state too, which is why the fixture closes it before and after each test and each test opens it
 * itself.
 */
#include <SDL_mixer.h>
#include <gtest/gtest.h>
#include <fstream>

#include <cstdlib>

#include "common/temp_dir.hpp"
#include "platform/core/log.hpp"
#include "platform/render/audio.hpp"
#include "sdl_env.hpp"
#include "wav_clip.hpp"

using namespace platform;

class Audio : public ::testing::Test {
protected:
    void SetUp() override {
        // The driver has to be chosen before the device opens. Closing then clears what an earlier
        // test left, including a remembered failure to open.
        testing_support::UseHeadlessSdlDrivers();
        AudioDevice::Close();
        clip = dir.path() / "tone.wav";
        testing_support::WriteToneWav(clip, 2.0);
    }
    // The test's own sources are locals and already destroyed when the device closes here.
    void TearDown() override { AudioDevice::Close(); }
    testing_support::TempDir dir;
    std::filesystem::path clip;
};

TEST_F(Audio, VolumeZeroKeepsTheMusicPlaying) {
    ASSERT_TRUE(AudioDevice::Open());
    MusicSource music;
    ASSERT_TRUE(music.Load(clip));
    music.Play();
    ASSERT_TRUE(music.playing());
    // An argument of -1 reads the volume without changing it.
    EXPECT_EQ(Mix_VolumeMusic(-1), MIX_MAX_VOLUME);

    music.SetVolume(0);
    EXPECT_TRUE(music.playing());
    EXPECT_EQ(Mix_PlayingMusic(), 1);
    EXPECT_EQ(Mix_VolumeMusic(-1), 0);

    // If volume zero stopped the music and a later volume started it again, the position would
    // fall back below this value.
    const double before = Mix_GetMusicPosition(nullptr);
    music.SetVolume(1);
    EXPECT_TRUE(music.playing());
    EXPECT_EQ(Mix_VolumeMusic(-1), MIX_MAX_VOLUME);
    // Back on where the music stands, not from the start.
    EXPECT_GE(Mix_GetMusicPosition(nullptr), before);

    music.SetVolume(0.5f);
    EXPECT_EQ(Mix_VolumeMusic(-1), MIX_MAX_VOLUME / 2);
    // Values above 1 are clamped to 1.
    music.SetVolume(7);
    EXPECT_FLOAT_EQ(music.volume(), 1);
    music.Stop();
    EXPECT_FALSE(music.playing());
    EXPECT_EQ(Mix_PlayingMusic(), 0);
}

TEST_F(Audio, VolumeSetBeforePlayApplies) {
    ASSERT_TRUE(AudioDevice::Open());
    MusicSource music;
    ASSERT_TRUE(music.Load(clip));
    // The source remembers the volume and applies it when it takes the stream.
    music.SetVolume(0);
    music.Play();
    EXPECT_TRUE(music.playing());
    EXPECT_EQ(Mix_VolumeMusic(-1), 0);
}

TEST_F(Audio, SecondSourceTakesTheStream) {
    ASSERT_TRUE(AudioDevice::Open());
    MusicSource a, b;
    ASSERT_TRUE(a.Load(clip));
    ASSERT_TRUE(b.Load(clip));
    a.Play();
    b.Play();
    EXPECT_FALSE(a.playing());
    EXPECT_TRUE(b.playing());
    a.SetVolume(0);  // a source that does not hold the stream leaves it alone
    EXPECT_EQ(Mix_VolumeMusic(-1), MIX_MAX_VOLUME);
}

TEST_F(Audio, MissingOrBrokenClipIsLoggedAndSilent) {
    ASSERT_TRUE(AudioDevice::Open());
    LogCapture log;
    MusicSource missing;
    EXPECT_FALSE(missing.Load(dir.path() / "none.ogg"));
    EXPECT_TRUE(log.Contains("not found"));
    missing.Play();
    EXPECT_FALSE(missing.playing());

    const auto junk = dir.path() / "junk.ogg";
    // The temporary stream is closed at the end of this statement, so the whole file is on disk
    // before Load() reads it.
    std::ofstream(junk) << "not a sound";
    MusicSource broken;
    EXPECT_FALSE(broken.Load(junk));
    EXPECT_TRUE(log.Contains("does not decode"));
}

TEST_F(Audio, WithoutADeviceTheReaderRunsSilent) {
    ::setenv("SDL_AUDIODRIVER", "no-such-device", 1);
    LogCapture log;
    // Open() sees the driver name set just above, which replaces the headless one from SetUp.
    EXPECT_FALSE(AudioDevice::Open());
    EXPECT_TRUE(log.Contains("runs silent"));
    MusicSource music;
    ASSERT_TRUE(music.Load(clip));
    music.Play();
    music.SetVolume(0);
    // The source keeps its state, so the sound switch and screens work the same.
    EXPECT_TRUE(music.playing());
    EXPECT_FLOAT_EQ(music.volume(), 0);
    EXPECT_FALSE(AudioDevice::Open());  // asked once, reported once
    EXPECT_EQ(log.Count("runs silent"), 1u);
}
