#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "platform/core/routine.hpp"
#include "platform/ui/behaviour.hpp"
#include "platform/ui/single_instance.hpp"
#include "story/condition.hpp"
#include "story/screen_ids.hpp"
#include "story/script_reader.hpp"
#include "story/var.hpp"

namespace morvane {

struct Episode;

// The episode screen controller, created by the episode and preview layouts: reads the script
// into the current episode record (Variables::currentSerie->D_Episode[Variables::idCurrentEpisode])
// and applies story variables and conditions. The walk, slots, loading and end of episode join
// it through `hooks`, which the screen wires (session/episode_screen.hpp).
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
        std::function<void(const std::string& tag, float seconds, const std::string& serieId,
                           const std::string& seasonId, const std::string& episodeId)>
            loadingEnd;
        std::function<void(const std::string& passageId)> showSlot;
        std::function<void(const std::string& passageId)> focus;
        // The episode before the current one in reading order, as the reader's profile knows it;
        // its final globals carry into the script's declarations (never in the preview).
        std::function<std::optional<std::string>()> previousEpisodeId;
    } hooks;

    bool IsPreview() const { return screenName == ScreenIds::kPreview; }
    // The current episode record, or nullptr when the session holds none.
    Episode* CurrentEpisode() const;

    // Reads the script after the end of this frame, then saves, reports and starts the walk.
    platform::RoutineHandle ParseXml(std::string xml);
    // The same reading at once, without the save, report and walk; false when malformed.
    bool ReadScript(std::string_view xml);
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

    // The passage walk from `id`.
    void ShowSlot(const std::string& id);

private:
    platform::Routine ReadRoutine(std::string xml);
    ScriptReader& Reader();
    ScriptReader::Options ReaderOptions() const;

    std::unique_ptr<ScriptReader> reader_;  // for elements handed in one by one
    std::optional<ScriptFault> lastFault_;
};

}  // namespace morvane
