#include "session/rotate_over_time.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/core/loop.hpp"

namespace morvane {

void RotateOverTime::Load(const nlohmann::json& settings) {
    speed = settings.value("speed", speed);
}

void RotateOverTime::Start() {
    if (!thisRect) thisRect = &element();
}

void RotateOverTime::Update() {
    platform::Element* e = thisRect.Get();
    if (!e) return;
    platform::Vec3 r = e->localRotation();
    // Kept in [0, 360) like any stored angle, so it never grows without bound.
    r.z = std::fmod(r.z + speed * platform::Time::deltaTime(), 360.0f);
    if (r.z < 0) r.z += 360.0f;
    e->SetLocalRotation(r);
}

}  // namespace morvane
