/*
 * Runs a choice slot from coming into view to being picked. Update times how long the slot has
 * stood in view and opens or shuts the option buttons to match. A first or changed pick restyles
 * the options, puts the episode's variables back to those stored with the passage, then has the
 * screen rebuild the column after this slot; the same pick again only moves on. The static share
 * functions read the statistics JSON and tolerate missing or malformed entries. L_Choices and
 * L_Percent run in parallel: one index means one option in both.
 */
#include "slots/manager_choice.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/core/device.hpp"
#include "platform/core/loop.hpp"
#include "platform/ui/button.hpp"
#include "slots/episode_text.hpp"
#include "story/episode.hpp"
#include "story/serie.hpp"
#include "story/variable_ops.hpp"
#include "story/variables.hpp"

namespace morvane {

namespace {

// Every image of the option and below it.
void SetGreyscale(platform::Element& e, bool grey) {
    if (auto* image = e.Get<platform::Image>()) image->greyscale = grey;
    for (std::size_t i = 0; i < e.childCount(); ++i) SetGreyscale(*e.Child(i), grey);
}

// Null without a current series, so callers must check the result.
Episode* CurrentEpisode() {
    if (!Variables::currentSerie) return nullptr;
    return Variables::currentSerie->D_Episode.get(Variables::idCurrentEpisode);
}

}  // namespace

void Manager_Choice::Load(const nlohmann::json& settings) {
    const auto c = settings.find("color_Change");
    // Anything but four numbers leaves color_Change as it was; the type check also keeps
    // get<float> from throwing.
    if (c != settings.end() && c->is_array() && c->size() == 4 &&
        std::all_of(c->begin(), c->end(), [](const auto& v) { return v.is_number(); })) {
        color_Change = {(*c)[0].get<float>(), (*c)[1].get<float>(), (*c)[2].get<float>(),
                        (*c)[3].get<float>()};
    }
}

void Manager_Choice::Update() {
    // In view: the slot covers nine tenths of the screen's height (it is one screen high).
    const platform::RectF r = element().ScreenRect();
    const float screen = static_cast<float>(platform::Device::ScreenHeight());
    // On a 1000 pixel screen, a slot spanning -50 to 950 shows 950 and counts as in view; one
    // starting at 200 shows at most 800 and does not.
    const float shown = std::min(r.y + r.height, screen) - std::max(r.y, 0.0f);
    if (shown < 0.9f * screen) {
        // Leaving view drops the time already waited, so coming back starts the full delay again.
        inViewSince_ = -1;
    } else if (inViewSince_ < 0) {
        inViewSince_ = platform::Time::time();
    }
    // The buttons are touched only when the answer changes, not on every frame.
    if (TakesPicks() != optionsTakePicks_) SetOptionsTakePicks(!optionsTakePicks_);
}

bool Manager_Choice::TakesPicks() const {
    return inViewSince_ >= 0 && platform::Time::time() - inViewSince_ >= kPickDelay;
}

void Manager_Choice::SetOptionsTakePicks(bool take) {
    optionsTakePicks_ = take;
    for (auto& option : L_Choices) {
        platform::Element* e = option.Get();
        if (auto* button = e ? e->GetInChildren<platform::Button>(true) : nullptr) {
            button->takesTaps = take;
        }
    }
}

void Manager_Choice::AddChoice(platform::Element& _rect_choice, platform::Element& _percent) {
    L_Choices.emplace_back(&_rect_choice);
    L_Percent.emplace_back(&_percent);
    // Shuts all options, not just the new one, and resets the flag with them, so the next Update
    // that finds the delay over opens them together.
    SetOptionsTakePicks(false);
}

double Manager_Choice::SharePercent(double fraction) {
    // For example 0.125 gives 12.5 and rounds to 12, while 0.375 gives 37.5 and rounds to 38.
    const float hundredths = static_cast<float>(fraction) * 100.0f;
    // nearbyint rounds in the current mode, which is to nearest, ties to even, on the main loop.
    return std::nearbyint(static_cast<double>(hundredths));
}

std::string Manager_Choice::ShareText(const nlohmann::json& choicesPercent,
                                      const std::string& passageId, std::size_t index,
                                      std::string_view suffix, bool previewScreen) {
    const std::string s(suffix);
    // Null statistics read as an even "50", whereas statistics that lack this choice read as "0"
    // below.
    if (previewScreen || choicesPercent.is_null()) return "50" + s;
    if (!choicesPercent.is_object()) return "0" + s;
    const auto entry = choicesPercent.find(passageId);
    if (entry == choicesPercent.end() || !entry->is_array() || index >= entry->size() ||
        !(*entry)[index].is_number()) {
        return "0" + s;
    }
    const double r = SharePercent((*entry)[index].get<double>());
    if (!std::isfinite(r)) return "0" + s;
    // A finite float has at most 39 digits before the point, so sign and terminator fit too.
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", r + 0.0);  // + 0.0: no "-0"
    return text + s;
}

bool Manager_Choice::HasReaders(const nlohmann::json& choicesPercent, const std::string& passageId,
                                bool previewScreen) {
    if (previewScreen) return true;
    if (!choicesPercent.is_object()) return false;
    const auto entry = choicesPercent.find(passageId);
    if (entry == choicesPercent.end() || !entry->is_array()) return false;
    // Tests the raw fraction, so a share of 0.001 counts as readers although its text rounds to
    // "0". Null statistics give false here, even though ShareText has a placeholder for them.
    return std::any_of(entry->begin(), entry->end(), [](const nlohmann::json& v) {
        return v.is_number() && std::isfinite(v.get<double>()) && v.get<double>() > 0;
    });
}

std::string Manager_Choice::ShareText(const std::string& passageId, std::size_t index,
                                      bool previewScreen, const std::string& language) {
    return ShareText(Variables::choicesPercent, passageId, index,
                     EpisodeText("ChoicePlayer", language), previewScreen);
}

void Manager_Choice::HighlightChoice(int _choiceIndex, const std::string& _target) {
    // Tapping the option already picked continues the story and leaves variables and column
    // untouched.
    if (_choiceIndex == previousIndex) {
        if (screen.nextPassage) screen.nextPassage();
        return;
    }
    for (std::size_t i = 0; i < L_Choices.size(); ++i) {
        platform::Element* option = L_Choices[i].Get();
        if (!option) continue;
        const bool picked = static_cast<int>(i) == _choiceIndex;
        SetGreyscale(*option, !picked);
        if (!picked) {
            if (auto* button = option->GetInChildren<platform::Button>(true)) {
                // The options not picked stay tappable, so the reader can still change the choice.
                button->interactable = true;
            }
        }
        if (i < L_Percent.size()) {
            if (platform::Element* share = L_Percent[i].Get()) share->SetShown(showShares);
        }
    }
    // Must come before clearSlot, which builds the slots this request is meant for.
    if (screen.firstSlotAfterChoice) screen.firstSlotAfterChoice();

    Episode* episode = CurrentEpisode();
    if (episode) {
        // Restored before the rebuild, so the new stretch starts from the choice's own variables
        // and not from what an earlier pick's stretch changed.
        if (const Passage* passage = episode->D_Passage.get(id)) {
            CopyVar(passage->D_Global, episode->D_Global_Current);
            CopyVar(passage->D_Local, episode->D_Local_Current);
        }
    }
    if (screen.clearSlot) screen.clearSlot(element().name(), _target);

    if (platform::Label* header = label_Top.Get()) {
        header->SetText(EpisodeText("ChangeChoice", ReaderLanguage()));
    }
    if (platform::Image* headerImage = image_Label_Top.Get()) headerImage->color = color_Change;
    if (platform::Element* hint = element_LabelContinu.Get()) hint->SetShown(true);

    previousIndex = _choiceIndex;
    alreadyChoice = true;
    // The rebuilt column may have replaced the current episode record: look it up again.
    if (Episode* current = CurrentEpisode()) ++current->currentChoiceIndex;
}

void Manager_Choice::Describe(nlohmann::ordered_json& out) const {
    out["id"] = id;
    out["previousIndex"] = previousIndex;
    out["alreadyChoice"] = alreadyChoice;
}

}  // namespace morvane
