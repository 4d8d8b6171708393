#pragma once
#include <string>
#include <vector>

#include "platform/ui/behaviour.hpp"
#include "platform/ui/element.hpp"
#include "platform/ui/handle.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/single_instance.hpp"

namespace morvane {

// The episode screen's position indicator. It only claims its single instance: the indicator
// is not drawn from the column's position.
class Manager_Slider : public platform::Behaviour, public platform::SingleInstance<Manager_Slider> {
public:
    platform::Handle<platform::Image> image;
    platform::Handle<platform::Element> element_Panel;
    std::vector<float> L_Positions;

    void Start() override { Claim(*this); }
    void OnDestroy() override { Release(*this); }
    void UpdateSlider(float /*panelPosition*/) {}
    std::string TypeName() const override { return "Manager_Slider"; }
};

}  // namespace morvane
