#pragma once
#include "platform/ui/behaviour.hpp"
#include "platform/ui/geometry.hpp"

namespace morvane {

// The look of the tap hint: its image pulses while the element's animation flag "TapOn" is set
// and fades out when it is cleared. Each time it comes on it moves to the first of a few places
// near the screen's bottom where it covers no text.
class TapHint : public platform::Behaviour {
public:
    void Update() override;

private:
    void Place();

    float alpha_ = 0;
    bool wasOn_ = false;
    bool placed_ = false;
    platform::Vec2 home_;  // the layout's place
};

}  // namespace morvane
