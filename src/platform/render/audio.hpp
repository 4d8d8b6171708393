#pragma once
#include <filesystem>
#include <memory>
#include <string>

namespace platform {

// The audio output (SDL2_mixer on the default device). Without a device the reader runs silent:
// music sources keep their state (playing, volume) and nothing is heard.
class AudioDevice {
public:
    // Opens the device once; false (and one clear log line) when there is none.
    static bool Open();
    static void Close();
    static bool Available();
};

// A music clip: the ambiance. SDL2_mixer plays one music stream at a time, so starting a source
// takes the stream from any other.
class MusicSource {
public:
    MusicSource();
    ~MusicSource();
    MusicSource(const MusicSource&) = delete;
    MusicSource& operator=(const MusicSource&) = delete;

    // Reads the clip; false with a log line when it is missing or does not decode.
    bool Load(const std::filesystem::path& file);
    bool loaded() const { return loaded_; }
    const std::filesystem::path& file() const { return file_; }

    void Play();
    void Stop();
    bool playing() const;

    // 0..1; changing it never stops or restarts the music.
    void SetVolume(float volume);
    float volume() const { return volume_; }

    bool loop = true;

private:
    struct Clip;
    bool Current() const;
    std::unique_ptr<Clip> clip_;
    std::filesystem::path file_;
    bool loaded_ = false;
    bool playing_ = false;  // what the reader asked for; the stream follows it when there is one
    float volume_ = 1;
};

}  // namespace platform
