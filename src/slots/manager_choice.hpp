#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/ui/behaviour.hpp"
#include "platform/ui/element.hpp"
#include "platform/ui/geometry.hpp"
#include "platform/ui/handle.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/label.hpp"

namespace morvane {

// The behaviour of a choice slot: a pick greys the other options, shows every option's share of
// readers, rewords the header, shows the hint to continue, restores the variables of the choice
// and rebuilds the column after the slot with the picked option's stretch.
class Manager_Choice : public platform::Behaviour {
public:
    static constexpr int kNoPick = 100;
    // Seconds the options wait, once their slot has come into view, before they take a tap:
    // taps meant to move on through the column never pick at a choice the reader has not seen.
    static constexpr float kPickDelay = 0.4f;

    // The episode screen's operations a pick uses; the slot builder that makes the choice slot
    // hands them over (empty ones do nothing).
    struct Screen {
        std::function<void()> nextPassage;  // OnClick_NextPassage
        // ClearSlot(_passageId, _target): cut the column after that slot, build from the target.
        std::function<void(const std::string& slotName, const std::string& target)> clearSlot;
        std::function<void()> firstSlotAfterChoice;  // the next slot built records the resume point
    };
    Screen screen;

    std::string id;
    std::vector<platform::Handle<platform::Element>> L_Choices;
    std::vector<platform::Handle<platform::Element>> L_Percent;
    platform::Handle<platform::Label> label_Top;
    platform::Handle<platform::Element> element_LabelContinu;
    platform::Handle<platform::Image> image_Label_Top;
    platform::Color color_Change{0.96f, 0.62f, 0.18f, 1};
    bool alreadyChoice = false;
    int previousIndex = kNoPick;
    // Whether a pick reveals the shares: set by the slot builder with the shares' texts.
    bool showShares = false;

    void AddChoice(platform::Element& _rect_choice, platform::Element& _percent);
    void AddLabelTop(platform::Label& _label_Top) { label_Top = &_label_Top; }
    void AddBackgroundLabelTop(platform::Image& _image_Label_Top) {
        image_Label_Top = &_image_Label_Top;
    }
    void AddLabelContinu(platform::Element& _element_LabelContinu) {
        element_LabelContinu = &_element_LabelContinu;
    }
    // Whether the options take a tap now: the slot has stood in view for kPickDelay seconds.
    // Until then touches pass over their buttons.
    bool TakesPicks() const;
    // The pick of option `_choiceIndex`, whose stretch starts at passage `_target`.
    void HighlightChoice(int _choiceIndex, const std::string& _target);

    // The share text of option `index` of choice passage `passageId`: the percentage of readers,
    // then `suffix` (the localised "ChoicePlayer" text).
    static std::string ShareText(const nlohmann::json& choicesPercent, const std::string& passageId,
                                 std::size_t index, std::string_view suffix, bool previewScreen);
    // The same from the session's statistics, with the localised suffix in `language`.
    static std::string ShareText(const std::string& passageId, std::size_t index,
                                 bool previewScreen, const std::string& language);
    // Whether the statistics count readers at choice `passageId` (always on the preview screen,
    // whose shares are placeholders): a share of nobody would only read "0%".
    static bool HasReaders(const nlohmann::json& choicesPercent, const std::string& passageId,
                           bool previewScreen);
    // A fraction 0..1 as the whole percentage shown: times 100 in single precision, rounded half
    // to even.
    static double SharePercent(double fraction);

    void Update() override;
    void Load(const nlohmann::json& settings) override;
    void Describe(nlohmann::ordered_json& out) const override;
    std::string TypeName() const override { return "Manager_Choice"; }

private:
    void SetOptionsTakePicks(bool take);

    float inViewSince_ = -1;  // -1: out of view
    bool optionsTakePicks_ = false;
};

}  // namespace morvane
