/*
 * Takes an episode script from text to the first passage on screen and forwards variable and
 * condition requests to the current episode record. The record is looked up afresh on each call,
 * so a change of series or episode id takes effect at once. ParseXml and PlayReadScript share one
 * routine, which waits for the end of the frame, reads if it was given text, saves, reports and
 * then starts the walk. A failed reading ends the routine before any of those later steps.
 */
#include "story/manager_episode.hpp"

#include "platform/core/device.hpp"
#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"
#include "story/active_screen.hpp"
#include "story/episode.hpp"
#include "story/serie.hpp"
#include "story/variable_ops.hpp"
#include "story/variables.hpp"

namespace morvane {

Manager_Episode::Manager_Episode(std::string name) : screenName(std::move(name)) {}

// Repeats the release in OnDestroy, so a controller destroyed without that call still gives up its
// claim.
Manager_Episode::~Manager_Episode() {
    Release(*this);
}

void Manager_Episode::Start() {
    if (!Claim(*this)) return;
    // Settled before the started hook runs, because IsPreview compares this name.
    if (screenName.empty()) screenName = ActiveScreenName();
    if (hooks.started) hooks.started(*this);
}

void Manager_Episode::OnDestroy() {
    Release(*this);
    // The builders hold handles into this screen's templates and elements.
    slotBuilders.reset();
}

// The pointer refers into the series' own map; null means no series or no record under the current
// id.
Episode* Manager_Episode::CurrentEpisode() const {
    if (!Variables::currentSerie) return nullptr;
    return Variables::currentSerie->D_Episode.get(Variables::idCurrentEpisode);
}

ScriptReader::Options Manager_Episode::ReaderOptions() const {
    ScriptReader::Options options;
    options.decimalSeparator = platform::Device::DecimalSeparator();
    options.dev = dev;
    // previousGlobals stays unset in the preview, and also when the hook, the series, the id or
    // the earlier record is absent.
    if (!IsPreview() && hooks.previousEpisodeId && Variables::currentSerie) {
        if (const auto id = hooks.previousEpisodeId()) {
            if (const Episode* previous = Variables::currentSerie->D_Episode.get(*id)) {
                options.previousGlobals = previous->D_Global_Finish;
            }
        }
    }
    return options;
}

ScriptReader& Manager_Episode::Reader() {
    // The options are taken once, at the first element handed in; a later change of `dev` does not
    // reach this reader.
    if (!reader_) reader_ = std::make_unique<ScriptReader>(ReaderOptions());
    return *reader_;
}

platform::RoutineHandle Manager_Episode::ParseXml(std::string xml) {
    return routines.Start(ReadRoutine(std::move(xml)));
}

platform::RoutineHandle Manager_Episode::PlayReadScript() {
    return routines.Start(ReadRoutine(std::nullopt));
}

// `xml` is taken by value so that the coroutine owns the text across the wait below.
platform::Routine Manager_Episode::ReadRoutine(std::optional<std::string> xml) {
    co_await platform::EndOfFrame{};  // the loading screen is drawn first
    if (xml && !ReadScript(*xml)) co_return;
    Episode* episode = CurrentEpisode();
    if (!episode) co_return;

    if (hooks.saveSerie) hooks.saveSerie(Variables::idCurrentSerie);
    if (hooks.loadingEnd) {
        hooks.loadingEnd("episode", platform::Time::time() - Variables::startLoading,
                         Variables::serieSlug, Variables::idCurrentSeason,
                         Variables::idCurrentEpisode);
    }
    const std::string first = episode->idFirstPassage.value_or("");
    if (IsPreview()) {
        StartWalk(first);
        // The focus request is served once, and only after the walk has been started.
        if (!dev && needToFocus) {
            needToFocus = false;
            if (hooks.focus) hooks.focus(focusId.value_or(""));
        }
        co_return;
    }
    const auto saved = episode->idCurrentPassage;
    // With first "p1" and saved "p7" the walk resumes at "p7"; a replay, an empty id or a saved
    // "p1" starts at "p1" without restoring variables.
    if (!Variables::isAReplay && saved && !saved->empty() && *saved != first) {
        // The saved current variables include the updates of the stretch about to be walked
        // again; the resume passage's snapshot holds the values from before them.
        if (resume_ && resume_->passageId == *saved) {
            // If the stretch raises a variable from 3 to 4, the saved value is 4; going back to 3
            // lets the second walk end at 4, not 5.
            morvane::CopyVar(resume_->global, episode->D_Global_Current);
            morvane::CopyVar(resume_->local, episode->D_Local_Current);
        }
        StartWalk(*saved);
    } else {
        StartWalk(first);
    }
}

// The hook replaces the built-in walk, so a passage is never started through both.
void Manager_Episode::StartWalk(const std::string& id) {
    if (hooks.showSlot) {
        hooks.showSlot(id);
    } else {
        ShowSlot(id);
    }
}

bool Manager_Episode::ReadScript(std::string_view xml) {
    lastFault_.reset();
    // A reader of its own: it keeps a view of `xml`, which does not outlive this call.
    ScriptReader reader(ReaderOptions());
    Episode* episode = CurrentEpisode();
    if (!episode) {
        ScriptFault fault;
        fault.message = "Script not read: the session holds no episode record \"" +
                        Variables::idCurrentEpisode + "\"";
        platform::Log::Error(fault.message);
        lastFault_ = fault;
        return false;
    }
    // Reads straight into the live record; ReadWholeScript is the variant that keeps a malformed
    // script away from it.
    if (reader.Read(xml, *episode)) return true;
    lastFault_ = reader.fault();
    return false;
}

bool Manager_Episode::ReadWholeScript(std::string_view xml) {
    lastFault_.reset();
    Episode* episode = CurrentEpisode();
    if (!episode) return ReadScript(xml);  // which says why
    // What the reading changes, read into a scratch record that starts as this one.
    Episode scratch(episode->id, episode->idSeason);
    // The variable maps are seeded but the passage map starts empty, so the passages moved back
    // below come from this reading alone.
    morvane::CopyVar(episode->D_Global_Init, scratch.D_Global_Init);
    morvane::CopyVar(episode->D_Global_Current, scratch.D_Global_Current);
    morvane::CopyVar(episode->D_Local_Init, scratch.D_Local_Init);
    morvane::CopyVar(episode->D_Local_Current, scratch.D_Local_Current);
    ScriptReader reader(ReaderOptions());
    if (!reader.Read(xml, scratch)) {
        lastFault_ = reader.fault();
        return false;
    }
    // Reached only after a complete reading. Fields not moved here, such as idCurrentPassage and
    // D_Global_Finish, keep their values.
    episode->D_Passage = std::move(scratch.D_Passage);
    episode->idFirstPassage = std::move(scratch.idFirstPassage);
    episode->D_Global_Init = std::move(scratch.D_Global_Init);
    episode->D_Global_Current = std::move(scratch.D_Global_Current);
    episode->D_Local_Init = std::move(scratch.D_Local_Init);
    episode->D_Local_Current = std::move(scratch.D_Local_Current);
    return true;
}

bool Manager_Episode::AddGlobalVariable(pugi::xml_node node) {
    Episode* episode = CurrentEpisode();
    // Without a record the reader is not even created. A false result here leaves lastFault_
    // untouched.
    return episode && Reader().AddGlobalVariable(node, *episode);
}

bool Manager_Episode::AddLocalVariable(pugi::xml_node node) {
    Episode* episode = CurrentEpisode();
    return episode && Reader().AddLocalVariable(node, *episode);
}

bool Manager_Episode::AddPassage(pugi::xml_node node) {
    Episode* episode = CurrentEpisode();
    return episode && Reader().AddPassage(node, *episode);
}

void Manager_Episode::CopyVar(const VarMap& source, VarMap& copy) const {
    // The qualifier is needed: a plain CopyVar would find this method and call itself without end.
    morvane::CopyVar(source, copy);
}

void Manager_Episode::GetPreviousGlobal(const std::string& previousEpisodeId) {
    Episode* episode = CurrentEpisode();
    const Episode* previous = Variables::currentSerie
                                  ? Variables::currentSerie->D_Episode.get(previousEpisodeId)
                                  : nullptr;
    // Carries into the initial globals, not the current ones; nothing happens if either episode is
    // missing.
    if (episode && previous) CarryOverGlobals(previous->D_Global_Finish, episode->D_Global_Init);
}

void Manager_Episode::UpdateVariable(const std::string& expression) {
    if (Episode* episode = CurrentEpisode()) morvane::UpdateVariable(*episode, expression);
}

bool Manager_Episode::ResultCondition(const std::string& condition) {
    const Episode* episode = CurrentEpisode();
    // A missing record gives the same false as a condition that does not hold.
    return episode && morvane::ResultCondition(*episode, condition);
}

std::string Manager_Episode::ResolveCondition(const std::vector<Condition>& conditions) {
    const Episode* episode = CurrentEpisode();
    // Without a record the result is the text "Error", not an empty string, so testing for empty
    // does not detect it.
    return episode ? morvane::ResolveCondition(*episode, conditions) : std::string("Error");
}

}  // namespace morvane
