#pragma once
#include <string>

#include "platform/render/audio_source.hpp"
#include "platform/ui/behaviour.hpp"
#include "platform/ui/handle.hpp"
#include "platform/ui/single_instance.hpp"

namespace morvane {

// The application's audio object: carries the ambiance across every screen. Its element (a
// direct child of a screen's root) survives screen changes; an audio object that a later screen
// brings destroys its own element, so exactly one plays. Layout settings may name the element of
// the source ({"audioSource_Ambiance": "Ambiance"}); by default it is on the same element.
class AudioSingleton : public platform::Behaviour, public platform::SingleInstance<AudioSingleton> {
public:
    platform::Handle<platform::AudioSource> audioSource_Ambiance;

    void Load(const nlohmann::json& settings) override;
    void Start() override;
    void OnDestroy() override { Release(*this); }

    // Volume 1 when on, 0 when off; the music keeps playing either way.
    void SetAudio(bool isAudioOn);

private:
    std::string sourceName_;
};

}  // namespace morvane
