/*
 * Fills an element's music source from its layout settings, with a default for each absent key.
 * Loading never starts playback: Start does, if asked, and without a loaded clip that does
 * nothing.
 */
#include "platform/render/audio_source.hpp"

#include <nlohmann/json.hpp>

#include "platform/core/settings.hpp"

namespace platform {

void AudioSource::Load(const nlohmann::json& settings) {
    clip_ = settings.value("clip", std::string());
    music_.loop = settings.value("loop", true);
    music_.SetVolume(settings.value("volume", 1.0f));
    playOnStart_ = settings.value("playOnStart", false);
    if (!clip_.empty()) music_.Load(Settings::Get().ResDir() / clip_);
}

void AudioSource::Start() {
    if (playOnStart_) music_.Play();
}

void AudioSource::Register() {
    BehaviourRegistry::Register<AudioSource>("AudioSource");
}

}  // namespace platform
