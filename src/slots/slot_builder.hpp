#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ui/button.hpp"
#include "platform/ui/element.hpp"
#include "platform/ui/handle.hpp"
#include "platform/ui/label.hpp"
#include "platform/ui/picture.hpp"
#include "slots/manager_choice.hpp"
#include "slots/picture_source.hpp"
#include "story/entity.hpp"
#include "story/slot_builders.hpp"
#include "story/vector3.hpp"

namespace morvane {

class Manager_Episode;

// Turns passages into the column's slots: ordinary slots with their pictures and bubbles, the
// choice slot, the end panel and the spacers, from the episode screen's templates.
class SlotBuilder : public SlotBuilders {
public:
    struct Templates {
        const platform::Element* emptySlot = nullptr;
        const platform::Element* slot = nullptr;
        const platform::Element* background = nullptr;
        const platform::Element* entity = nullptr;
        const platform::Element* label = nullptr;
        const platform::Element* labelInfo = nullptr;
        const platform::Element* choiceSlot = nullptr;
        const platform::Element* choiceTop = nullptr;
        const platform::Element* choice = nullptr;
        const platform::Element* labelChoice = nullptr;
        const platform::Element* choicePercent = nullptr;
        const platform::Element* choiceBottom = nullptr;
        const platform::Element* end = nullptr;
        // Each template by its layout name ("template_Slot", ...) through `lookup`.
        static Templates Find(
            const std::function<const platform::Element*(std::string_view name)>& lookup);
        // False when one is missing, naming it in `missing`.
        bool Complete(std::string* missing) const;
    };
    // The panel shown when the episode cannot go on.
    struct ErrorPanel {
        platform::Handle<platform::Element> panel;
        platform::Handle<platform::Label> label;
        platform::Handle<platform::Button> button;  // back to the lobby

        // Shows `text` over the screen with the button back to the lobby.
        void Show(const std::string& text) const;
    };

    // `pictures` null: the controller's packages only (PackagePictures).
    SlotBuilder(Manager_Episode& episode, Templates templates, ErrorPanel errorPanel = {},
                std::shared_ptr<PictureSource> pictures = nullptr);

    void BuildSlot(Passage& passage) override;
    void BuildChoiceSlot(Passage& passage) override;
    void BuildEndPanel(const Passage& passage) override;
    void AddEndSpacer(const Passage& passage) override;
    void AddDeadEndSpacer(int32_t slotHeight) override;
    void ShowErrorPanel(const std::string& passageId) override;

    // The picture of that name from the loaded packages ("assets/" + the lower-cased name);
    // null when none holds it. Decoded once per screen.
    platform::PicturePtr FindPicture(const std::string& name);

private:
    Manager_Choice::Screen ChoiceScreen();
    platform::Element* Column() const;
    float Spacing() const;
    // A background or character picture: the element named `name` under `parent`, or nothing
    // (one log line) when the picture is missing outside the preview screen.
    platform::Element* PlacePicture(const platform::Element& templ, platform::Element& parent,
                                    const std::string& picture, const std::string& name,
                                    const Vector3& scale, const Vector3& position,
                                    const char* missingLine);
    void AddEntities(const std::vector<Entity>& entities, platform::Element& content,
                     const std::string& passageId);
    void AddSpacer(float height);
    bool DarkPicture(const platform::Picture& picture);

    Manager_Episode& episode_;
    Templates t_;
    ErrorPanel errorPanel_;
    std::shared_ptr<PictureSource> pictures_;  // shared with the slots it builds
    std::unordered_map<const platform::Picture*, bool> darkness_;
};

}  // namespace morvane
