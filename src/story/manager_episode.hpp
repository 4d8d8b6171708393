#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "platform/assets/asset_package.hpp"
#include "platform/core/routine.hpp"
#include "platform/ui/animator.hpp"
#include "platform/ui/behaviour.hpp"
#include "platform/ui/element.hpp"
#include "platform/ui/handle.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/layout_groups.hpp"
#include "platform/ui/single_instance.hpp"
#include "story/condition.hpp"
#include "story/screen_ids.hpp"
#include "story/script_reader.hpp"
#include "story/slot_builders.hpp"
#include "story/var.hpp"

namespace morvane {

struct Episode;

// The episode screen controller, created by the episode and preview layouts: reads the script
// into the current episode record
// (Variables::currentSerie->D_Episode[Variables::idCurrentEpisode]), applies story variables and
// conditions, walks the passages into the column through `slotBuilders` and moves the view along it
// on taps. Loading, saves, analytics and the end-of-episode prompts join it through `hooks`, which
// the screen wires (session/episode_screen.hpp).
class Manager_Episode : public platform::Behaviour,
                        public platform::SingleInstance<Manager_Episode> {
public:
    // Empty: the name of the screen it starts on.
    explicit Manager_Episode(std::string screenName = "");
    ~Manager_Episode() override;
    Manager_Episode(const Manager_Episode&) = delete;
    Manager_Episode& operator=(const Manager_Episode&) = delete;

    void Start() override;
    void OnDestroy() override;

    std::string screenName;
    bool dev = false;
    bool needToFocus = false;
    std::optional<std::string> focusId;

    // Steps that other parts of the screen perform; empty ones do nothing.
    struct Hooks {
        std::function<void(const std::string& serieId)> saveSerie;
        std::function<void()> saveUser;
        std::function<void(const std::string& tag, float seconds, const std::string& serieId,
                           const std::string& seasonId, const std::string& episodeId)>
            loadingEnd;
        // Where the reading routine hands its start passage; empty: the walk (ShowSlot).
        std::function<void(const std::string& passageId)> showSlot;
        std::function<void(const std::string& passageId)> focus;
        std::function<void()> finishLoading;  // lifts the loading panel
        // Leaves for a fresh episode screen (a passage the episode does not hold).
        std::function<void()> reloadScreen;
        // An ending outside the preview: report it, mark the progress, carry the globals, save.
        std::function<void()> recordCompletion;
        std::function<void()> onClickHome;  // back to the lobby
        // Closes the top-most prompt or panel of the screen; false when none was open.
        std::function<bool()> closeTopPrompt;
        // The end panel's buttons.
        std::function<void(const std::string& nextEpisodeId)> checkPopupBeforeNext;
        std::function<void()> showNoNextOff;
        std::function<void()> onClickOther;
        // The current episode's idNext in the reader's profile (nullopt when absent).
        std::function<std::optional<std::string>()> nextEpisodeId;
        // The analytics reports of a completed episode and of an option click (before the pick).
        std::function<void(const std::string& serieId, const std::string& seasonId,
                           const std::string& episodeId, bool replay)>
            logCompleteEpisode;
        std::function<void(const std::string& choiceId, int index, bool replay, int passageIndex)>
            logUserChoice;
        // The episode before the current one in reading order, as the reader's profile knows it;
        // its final globals carry into the script's declarations (never in the preview).
        std::function<std::optional<std::string>()> previousEpisodeId;
        // The screen's own wiring, once the controller has started on its screen.
        std::function<void(Manager_Episode&)> started;
    } hooks;

    // The column and the parts of the screen the walk and the taps use (set by the screen).
    platform::Handle<platform::Element> parent_MovingPanel;
    platform::Handle<platform::VerticalLayoutGroup> verticalLayoutGroup_MovingPanel;
    platform::Handle<platform::Animator> anim_Tap;
    std::unique_ptr<SlotBuilders> slotBuilders;

    // The loaded asset packages and the asset index: asset name to its package's position.
    std::vector<std::unique_ptr<platform::AssetPackage>> loadedAssetPackage;
    std::unordered_map<std::string, int> D_Assets;

    // Walk and tap state.
    bool firstSlotAfterChoice = true;
    bool thisIsAnEnd = false;
    std::string currentCenteredSlot;
    bool canBeNext = true;
    bool showTap = true;
    bool touchAvailable = true;
    float yStart = 0, yEnd = 0;
    float previousNext = -1;  // no forward move yet: the first tap is never inside the guard
    platform::RoutineHandle tapHintRoutine;
    bool needToCenter = true;
    float lastSlotHeight = 0;
    bool RemoveLoading = true;

    // The passage whose absence restarted the episode, carried to the screen it reloads; that
    // screen stops instead of restarting again when its first walk meets the same passage.
    static inline std::string restartedFor;
    // A stretch longer than this many passages is taken for an endless one and stops like a
    // dead end (settable for tests).
    static inline std::int64_t maxStretch = 1'000'000;

    bool IsPreview() const { return screenName == ScreenIds::kPreview; }
    // The current episode record, or nullptr when the session holds none.
    Episode* CurrentEpisode() const;

    // Reads the script after the end of this frame, then saves, reports and starts the walk.
    platform::RoutineHandle ParseXml(std::string xml);
    // The same reading at once, without the save, report and walk; false when malformed.
    bool ReadScript(std::string_view xml);
    // The same reading, all or nothing: the passages replace the record's only once the whole
    // script is read, and a malformed one leaves the record as it was.
    bool ReadWholeScript(std::string_view xml);
    // What ParseXml does after the end of this frame, for a script ReadWholeScript has read.
    platform::RoutineHandle PlayReadScript();
    bool AddGlobalVariable(pugi::xml_node node);
    bool AddLocalVariable(pugi::xml_node node);
    bool AddPassage(pugi::xml_node node);
    // The fault of the last script read, if it was malformed.
    const std::optional<ScriptFault>& LastFault() const { return lastFault_; }

    void CopyVar(const VarMap& source, VarMap& copy) const;
    void GetPreviousGlobal(const std::string& previousEpisodeId);
    void UpdateVariable(const std::string& expression);
    bool ResultCondition(const std::string& condition);
    std::string ResolveCondition(const std::vector<Condition>& conditions);

    // The passage walk from `id`, down to the next choice, ending or dead end.
    void ShowSlot(const std::string& id);
    // Removes the column's elements after the choice slot named `passageSlot` and walks on
    // from `target`.
    void ClearSlot(const std::string& passageSlot, const std::string& target);
    // A pick at a choice: the next passage walked starts a stretch (snapshot and resume point),
    // and this screen's first walk is over.
    void AfterPick();
    // Starts the end-of-loading step unless it has been started already.
    void StartFinishLoading();

    // The variables the reader had at its saved resume passage, kept from the saved series
    // before the loading empties the passage map, so that resuming does not apply the stretch's
    // updates twice.
    void KeepResumeSnapshot(const Episode& saved);

    // Focus movement along the built column; never changes the story.
    void OnClick_NextPassage();
    void OnClick_PreviousPassage();
    // Waits 4 s, then shows the tap hint.
    platform::Routine WaitForTap();
    // The per-frame tap, key and wheel input.
    void Update() override;
    // The index of the focused element among the column's children.
    int FocusedIndex();
    // Centres `target`, or shows it with `above` (the end panel under the last slot).
    void MoveFocusTo(platform::Element& target, const platform::Element* above = nullptr);

private:
    void StartWalk(const std::string& id);
    void MissingPassage(const std::string& id);
    void SetTapHint(bool on);
    void Tap(float y, platform::Vec2 at);

    bool firstWalk_ = true;  // no pick yet on this screen
    struct ResumeSnapshot {
        std::string passageId;
        VarMap global, local;
    };
    std::optional<ResumeSnapshot> resume_;

    // Reads `xml` (none: already read), then saves, reports and starts the walk.
    platform::Routine ReadRoutine(std::optional<std::string> xml);
    ScriptReader& Reader();
    ScriptReader::Options ReaderOptions() const;

    std::unique_ptr<ScriptReader> reader_;  // for elements handed in one by one
    std::optional<ScriptFault> lastFault_;
};

}  // namespace morvane
