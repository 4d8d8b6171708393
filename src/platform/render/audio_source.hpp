#pragma once
#include <string>

#include "platform/render/audio.hpp"
#include "platform/ui/behaviour.hpp"

namespace platform {

// An element's music source, as layouts declare it:
//   {"type": "AudioSource", "settings": {"clip": "audio/ambiance.wav", "loop": true,
//    "volume": 1, "playOnStart": false}}
// The clip path is relative to the resource folder.
class AudioSource : public Behaviour {
public:
    void Load(const nlohmann::json& settings) override;
    void Start() override;
    void OnDestroy() override { music_.Stop(); }

    void Play() { music_.Play(); }
    void Stop() { music_.Stop(); }
    bool isPlaying() const { return music_.playing(); }
    float volume() const { return music_.volume(); }
    // 0..1; never stops or restarts the music.
    void SetVolume(float volume) { music_.SetVolume(volume); }
    const std::string& clip() const { return clip_; }

    // Makes "AudioSource" known to layouts.
    static void Register();

private:
    MusicSource music_;
    std::string clip_;
    bool playOnStart_ = false;
};

}  // namespace platform
