/*
 * Registers the behaviour types the application's start uses, which has to happen before a layout
 * that names them is built; AudioSource registers itself through its own method.
 */
#include "session/app_start.hpp"

#include "platform/render/audio_source.hpp"
#include "session/audio_singleton.hpp"
#include "session/manager_splashscreen.hpp"
#include "session/rotate_over_time.hpp"

namespace morvane {

void RegisterAppStart() {
    platform::AudioSource::Register();
    platform::BehaviourRegistry::Register<Manager_Splashscreen>("Manager_Splashscreen");
    platform::BehaviourRegistry::Register<AudioSingleton>("AudioSingleton");
    platform::BehaviourRegistry::Register<RotateOverTime>("RotateOverTime");
}

}  // namespace morvane
