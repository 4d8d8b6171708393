#pragma once
#include "platform/ui/behaviour.hpp"
#include "platform/ui/element.hpp"
#include "platform/ui/handle.hpp"

namespace morvane {

// Turns an element about the axis normal to the screen at a constant speed, for as long as it
// is shown (the turning marks of loading panels). Settings: {"speed": -200}.
class RotateOverTime : public platform::Behaviour {
public:
    platform::Handle<platform::Element> thisRect;  // empty: its own element
    float speed = -200;  // degrees per second; negative turns clockwise on the screen

    void Load(const nlohmann::json& settings) override;
    void Start() override;
    void Update() override;
};

}  // namespace morvane
