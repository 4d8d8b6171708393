#pragma once
#include <string>
#include <vector>

#include "platform/ui/behaviour.hpp"
#include "platform/ui/element.hpp"
#include "platform/ui/handle.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/label.hpp"

namespace morvane {

// The behaviour of a choice slot: its options and their share elements, the header and the
// footer's hint, and the picks. The slot builder fills it; a pick goes to the episode screen's
// walk. The look of a pick (greying, shares, header) is added with the choice buttons.
class Manager_Choice : public platform::Behaviour {
public:
    std::string id;  // the choice passage's id
    std::vector<platform::Handle<platform::Element>> L_Choices;
    std::vector<platform::Handle<platform::Element>> L_Percent;
    platform::Handle<platform::Label> label_Top;
    platform::Handle<platform::Element> element_LabelContinu;
    platform::Handle<platform::Image> image_Label_Top;
    bool alreadyChoice = false;
    int previousIndex = 100;  // none yet

    void AddChoice(platform::Element& choice, platform::Element& percent);
    // The reader picked option `choiceIndex`, whose stretch starts at `target`.
    void HighlightChoice(int choiceIndex, const std::string& target);

    // The share of readers text of option `index` of choice `passageId`, from the statistics in
    // Variables::choicesPercent, followed by `suffix`.
    static std::string ShareText(const std::string& passageId, int index, bool preview,
                                 const std::string& suffix);

    void Describe(nlohmann::ordered_json& entry) const override;
};

}  // namespace morvane
