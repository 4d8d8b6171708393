/*
 * Finds the ambiance source once the audio object has claimed the single instance, then switches
 * it on and off through its volume alone.
 */
#include "session/audio_singleton.hpp"

#include <nlohmann/json.hpp>

#include "platform/core/log.hpp"
#include "platform/ui/element.hpp"
#include "session/app_start.hpp"

namespace morvane {

void AudioSingleton::Load(const nlohmann::json& settings) {
    sourceName_ = settings.value("audioSource_Ambiance", std::string());
}

void AudioSingleton::Start() {
    element().survivesScreenChange = true;
    // A second audio object stops here with an empty handle, so calling SetAudio on it changes
    // nothing.
    if (!Claim(*this)) return;
    audioSource_Ambiance = sourceName_.empty()
                               ? element().GetInChildren<platform::AudioSource>(true)
                               : FindOnScreen<platform::AudioSource>(element(), sourceName_);
    if (!audioSource_Ambiance) platform::Log::Warning("AudioSingleton: no ambiance source");
}

void AudioSingleton::SetAudio(bool isAudioOn) {
    if (auto* source = audioSource_Ambiance.Get()) source->SetVolume(isAudioOn ? 1.0f : 0.0f);
}

}  // namespace morvane
