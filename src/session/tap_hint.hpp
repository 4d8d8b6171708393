#pragma once
#include "platform/ui/behaviour.hpp"

namespace morvane {

// The look of the tap hint: its image pulses while the element's animation flag "TapOn" is set
// and fades out when it is cleared.
class TapHint : public platform::Behaviour {
public:
    void Update() override;

private:
    float alpha_ = 0;
};

}  // namespace morvane
