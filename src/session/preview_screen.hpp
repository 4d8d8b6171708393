#pragma once
#include <optional>
#include <string>

#include "platform/core/routine.hpp"
#include "platform/ui/behaviour.hpp"
#include "platform/ui/handle.hpp"
#include "platform/ui/layout_groups.hpp"
#include "platform/ui/scroll_view.hpp"
#include "platform/ui/single_instance.hpp"

namespace morvane {

// The preview screen "WIP_Socket": the episode screen (its Manager_Episode, created by the same
// layout before this behaviour) fed by the preview connection (Manager_Socket) instead of
// downloads. Nothing is downloaded, saved or reported here; each pushed script replaces the
// column. Layout settings name the column's parts:
//   {"parent_MovingPanel": "...", "scrollView_View": "...", "dev": false, "xml_Dev": "FILE"}
class PreviewScreen : public platform::Behaviour, public platform::SingleInstance<PreviewScreen> {
public:
    platform::Handle<platform::Element> parent_MovingPanel;
    platform::Handle<platform::ScrollView> scrollView_View;
    platform::Handle<platform::ContentSizeFitter> sizeFitter_MovingPanel;
    bool dev = false;
    std::string xml_Dev;  // the built-in script played when `dev` is set

    void Load(const nlohmann::json& settings) override;
    void Start() override;
    void OnDestroy() override;

    // Plays a pushed script: empties the column and hands the text to the reader. A script the
    // reader rejects is not played: its fault is logged, the column stays as it was and the
    // result is false. Without a script (and without `dev`) the screen waits.
    bool LoadXml(const std::optional<std::string>& xmlToLoad);
    // Centres the slot of the passage at the end of this frame, then switches the column's size
    // fitter and scroll view back on.
    platform::Routine FocusOnSlot(std::string passageId);

private:
    platform::RoutineHandle reading_;  // the reading of the last script pushed
    std::string columnName_ = "parent_MovingPanel";
    std::string scrollName_ = "scrollView_View";
};

// Makes the preview screen's behaviours (and the episode screen's it holds) known to layouts.
void RegisterPreview();

}  // namespace morvane
