/*
 * Builds the parameter list of each analytics event and hands it to the analytics service; story
 * choices are also posted to a separate events endpoint. The event methods pass Report a lambda,
 * and Report asks MaySend first, runs the lambda, and turns an exception or a refusal by the
 * service into log lines, so callers get no error back. The choice post takes another path,
 * through a queue kept on disk. Play time and the current choice's series are read from Variables
 * at the moment of the call.
 */
#include "services/manager_analytics.hpp"

#include <exception>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "catalogue/user.hpp"
#include "platform/core/device.hpp"
#include "platform/core/json_text.hpp"
#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"
#include "platform/core/settings.hpp"
#include "platform/net/http_client.hpp"
#include "platform/net/post_queue.hpp"
#include "platform/services/analytics_service.hpp"
#include "story/active_screen.hpp"
#include "story/serie.hpp"
#include "story/variables.hpp"

namespace morvane {

namespace {

using Params = std::vector<platform::AnalyticsParameter>;

// Yes/no parameters go out as this capitalised text, not as booleans; replay_episode and
// from_popup both rely on it.
std::string Flag(bool value) {
    return value ? "True" : "False";
}

// Adds the ids as they come, empty ones included, unlike AddIdsIfGiven.
void AddIds(Params& params, const std::string& serieId, const std::string& seasonId,
            const std::string& episodeId) {
    params.emplace_back("serie_id", serieId);
    params.emplace_back("season_id", seasonId);
    params.emplace_back("episode_id", episodeId);
}

// The loading events carry the ids only when the caller gave all three.
void AddIdsIfGiven(Params& params, const std::string& serieId, const std::string& seasonId,
                   const std::string& episodeId) {
    // One empty id drops all three: "4", "1" and "" add nothing, so a loading event has no partial
    // set of ids.
    if (!serieId.empty() && !seasonId.empty() && !episodeId.empty()) {
        AddIds(params, serieId, seasonId, episodeId);
    }
}

// Throws when no profile is loaded, as CommonParameters does. The callers run inside Report's try,
// so such an event is logged as failed and not sent.
void AddCommon(Params& params) {
    for (auto& p : Manager_Analytics::CommonParameters()) params.push_back(std::move(p));
}

// The events endpoint's posts wait here until the server answers them, across restarts; the
// first event of a run takes up the ones an earlier run left.
platform::PostQueue& Posts() {
    // Made on first use and shared by all callers for the rest of the run.
    static platform::PostQueue queue;
    queue.Open(platform::Settings::Get().DataDir() / "posts.json");
    return queue;
}

// Logs one event under the rules; a failure while building or logging it costs only its line.
template <class Build>
void Report(const char* event, const char* errorLine, Build&& build) {
    // Asked before build runs, so a barred report does no work; it is dropped, not kept for later.
    if (!Manager_Analytics::MaySend()) return;
    // Called for its effect alone: opening the queue takes up the posts of an earlier run even if
    // this run has no choice to report.
    Posts();
    std::string error;
    try {
        const Params params = build();
        // A false return falls through to the log lines below with the service's reason in error;
        // an exception reaches the same lines through a catch.
        if (platform::AnalyticsService::Main().LogEvent(event, params, &error)) return;
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown failure";
    }
    // errorLine is fixed text for the event. The cause follows as a separate warning, left out
    // when there is no text for it.
    platform::Log::Error(errorLine);
    if (!error.empty()) platform::Log::Warning("Analytics: " + error);
}

// The result brings its own quotes, so ChoiceValue adds none around it.
std::string JsonString(const std::string& text) {
    return platform::JsonText(nlohmann::json(text));
}

// A whole number a JSON reader takes as it stands: no sign, no leading zero, fits 64 bits.
bool IsWholeNumber(const std::string& id) {
    // With 18 digits the largest value is 999999999999999999, below the signed 64-bit limit of
    // about 9.22e18, which some 19-digit numbers exceed. "0" passes, but "007" does not, since
    // JSON numbers may not start with extra zeros.
    if (id.empty() || id.size() > 18 || (id[0] == '0' && id.size() > 1)) return false;
    for (char c : id) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// An id that fails the test keeps its exact text: "42" goes out as the number 42, "007" as a
// quoted string with its zeros, and an empty id as an empty string.
std::string IdValue(const std::string& id) {
    return IsWholeNumber(id) ? id : JsonString(id);
}

}  // namespace

void Manager_Analytics::Register() {
    platform::BehaviourRegistry::Register<Manager_Analytics>("Manager_Analytics");
}

bool Manager_Analytics::MaySend() {
    // The flags are read on each call, so a change to one of them takes effect with the next
    // report.
    return !OnPreviewScreen() && Variables::canUseAnalytics && !Variables::isBeta;
}

std::vector<platform::AnalyticsParameter> Manager_Analytics::CommonParameters() {
    // Without a profile there is no earlier play time to add to; throwing makes Report drop the
    // event instead of sending a wrong total.
    if (!Variables::user) throw std::runtime_error("no profile is loaded");
    // Whole seconds since the start, as the profile save counts them.
    const auto now = static_cast<int64_t>(platform::Loop::Main().unscaledTime());
    // Saved play time plus this session, less restSessionTime. With 3600 saved, 100 seconds since
    // the start and a restSessionTime of 20, the result is 3680.
    const int64_t gameTime =
        static_cast<int64_t>(Variables::user->gameTime) + now - Variables::restSessionTime;
    Params params;
    params.emplace_back("session_time", now);
    params.emplace_back("game_time", gameTime);
    return params;
}

std::string Manager_Analytics::ChoiceValue(const std::string& serieId, const std::string& seasonId,
                                           const std::string& episodeId,
                                           const std::string& choiceId, int index) {
    // Put together as text so that ids can stand as bare numbers. choice_id is quoted even when it
    // is all digits: series "12", season "s1", episode "03", choice "7" and index 2 give
    // {"serie_id":12,"season_id":"s1","episode_id":"03","choice_id":"7","choice_index":2}.
    return "{\"serie_id\":" + IdValue(serieId) + ",\"season_id\":" + IdValue(seasonId) +
           ",\"episode_id\":" + IdValue(episodeId) + ",\"choice_id\":" + JsonString(choiceId) +
           ",\"choice_index\":" + std::to_string(index) + "}";
}

void Manager_Analytics::OnRequestFinished(const platform::HttpResult& result) {
    // The body is logged whenever there is a response, whatever its status; the error text serves
    // when there is none.
    const std::string text = result.response ? result.response->body : result.error;
    platform::Log::Info("Request Finished! Text received: " + text);
}

void Manager_Analytics::Log_Loading_Start(const std::string& tag, const std::string& idSerie,
                                          const std::string& idSeason,
                                          const std::string& idEpisode) {
    // The lambdas given to Report capture by reference, which holds because Report runs them
    // before it returns. Storing them for later would leave the references dangling.
    Report("loading_start", "Error while sending Loading_Start logs", [&] {
        Params p;
        p.emplace_back("loading_tag", tag);
        AddIdsIfGiven(p, idSerie, idSeason, idEpisode);
        AddCommon(p);
        return p;
    });
}

void Manager_Analytics::Log_Loading_Step(const std::string& tag,
                                         const std::string& loading_step_name, int64_t stepTime,
                                         const std::string& idSerie, const std::string& idSeason,
                                         const std::string& idEpisode) {
    // stepTime is passed on as the caller measured it, with no conversion.
    Report("loading_step", "Error while sending Loading_Step logs", [&] {
        Params p;
        p.emplace_back("loading_tag", tag);
        p.emplace_back("loading_step_name", loading_step_name);
        AddIdsIfGiven(p, idSerie, idSeason, idEpisode);
        p.emplace_back("step_time", stepTime);
        AddCommon(p);
        return p;
    });
}

void Manager_Analytics::Log_Loading_End(const std::string& tag, int64_t loading_time,
                                        const std::string& idSerie, const std::string& idSeason,
                                        const std::string& idEpisode) {
    // All three loading events carry loading_tag, so one tag used throughout ties the steps and
    // the end to their start.
    Report("loading_end", "Error while sending Loading_End logs", [&] {
        Params p;
        p.emplace_back("loading_tag", tag);
        AddIdsIfGiven(p, idSerie, idSeason, idEpisode);
        p.emplace_back("loading_time", loading_time);
        AddCommon(p);
        return p;
    });
}

namespace {
// "start_episode", "complete_episode" and "menu_select_episode" share their parameters.
Params EpisodeParams(const std::string& serieId, const std::string& seasonId,
                     const std::string& episodeId, bool replay) {
    // A change to this list alters all three events at once.
    Params p;
    AddIds(p, serieId, seasonId, episodeId);
    p.emplace_back("replay_episode", Flag(replay));
    AddCommon(p);
    return p;
}

// Serves the two notification answers, which differ in their event name alone.
Params IdParams(const std::string& serieId, const std::string& seasonId,
                const std::string& episodeId) {
    Params p;
    AddIds(p, serieId, seasonId, episodeId);
    AddCommon(p);
    return p;
}

Params StepParams(int stepNumber) {
    Params p;
    // Widened to int64_t, the type in which the other whole-number parameters are passed.
    p.emplace_back("step_number", int64_t{stepNumber});
    AddCommon(p);
    return p;
}
}  // namespace

void Manager_Analytics::Log_Start_Episode(const std::string& serieId, const std::string& seasonId,
                                          const std::string& episodeId, bool replay) {
    // The ids come from the caller, not from Variables as in Log_UserChoice, so they can name an
    // episode other than the current one.
    Report("start_episode", "Error while sending Start_Episode logs",
           [&] { return EpisodeParams(serieId, seasonId, episodeId, replay); });
}

void Manager_Analytics::Log_Complete_Episode(const std::string& serieId,
                                             const std::string& seasonId,
                                             const std::string& episodeId, bool replay) {
    Report("complete_episode", "Error while sending Complete_Episode logs",
           [&] { return EpisodeParams(serieId, seasonId, episodeId, replay); });
}

void Manager_Analytics::Log_UserChoice(const std::string& choiceId, int index, bool replay,
                                       int passageIndex) {
    // The queued post does not go through Report, so it needs this check of its own.
    if (!MaySend()) return;
    // The events endpoint first; sent once the server answers it (without an answer it waits
    // and goes again), its answer only logged.
    try {
        // The post has its own try: if it fails, the error is logged and story_choice is still
        // attempted below. With no series loaded both fail, each with its own error line.
        if (!Variables::currentSerie) throw std::runtime_error("no series is loaded");
        auto post = platform::HttpRequest::Post(Variables::eventsUrl);
        // The post carries the device identifier, a fixed name and the ids with the index; replay
        // and passageIndex go into the event below alone.
        post.AddField("user_pseudo_id", platform::Device::Identifier())
            .AddField("name", "choice")
            .AddField("value", ChoiceValue(Variables::currentSerie->id, Variables::idCurrentSeason,
                                           Variables::idCurrentEpisode, choiceId, index));
        // The callback is a static method, so an answer that comes late does not need a reporter
        // that is still alive.
        Posts().Add(std::move(post), &Manager_Analytics::OnRequestFinished);
    } catch (const std::exception& e) {
        platform::Log::Error(std::string("Error while sending choice analytics : ") + e.what());
    }
    Report("story_choice", "Error while sending Log_UserChoice logs", [&] {
        // Checked again because a failure in the block above does not stop this one, and the next
        // lines dereference the series.
        if (!Variables::currentSerie) throw std::runtime_error("no series is loaded");
        Params p;
        AddIds(p, Variables::currentSerie->id, Variables::idCurrentSeason,
               Variables::idCurrentEpisode);
        p.emplace_back("replay_episode", Flag(replay));
        // The same id travels as "passage_id" here but as "choice_id" in the post.
        p.emplace_back("passage_id", choiceId);
        p.emplace_back("choice_index", int64_t{index});
        p.emplace_back("passage_index", int64_t{passageIndex});
        AddCommon(p);
        return p;
    });
}

void Manager_Analytics::Log_Notification_System_Accept(const std::string& serieId,
                                                       const std::string& seasonId,
                                                       const std::string& episodeId) {
    Report("notification_accept", "Error while sending Notification_System_Accept logs",
           [&] { return IdParams(serieId, seasonId, episodeId); });
}

void Manager_Analytics::Log_Notification_System_Decline(const std::string& serieId,
                                                        const std::string& seasonId,
                                                        const std::string& episodeId) {
    Report("notification_decline", "Error while sending Notification_system_Decline logs",
           [&] { return IdParams(serieId, seasonId, episodeId); });
}

void Manager_Analytics::Log_Notation_Accept(int stepNumber) {
    Report("notation_accept", "Error while sending Log_Notation_Accept logs",
           [&] { return StepParams(stepNumber); });
}

void Manager_Analytics::Log_Notation_Decline(int stepNumber) {
    Report("notation_decline", "Error while sending Log_Notation_Decline logs",
           [&] { return StepParams(stepNumber); });
}

void Manager_Analytics::Log_OtherSerie(const std::string& serieId, const std::string& seasonId,
                                       const std::string& episodeId, bool frompopup) {
    // The name is in mixed case, unlike the other events' lower-case names, and goes to the
    // service as written.
    Report("OtherSerie", "Error while sending Log_OtherSerie logs", [&] {
        Params p;
        AddIds(p, serieId, seasonId, episodeId);
        p.emplace_back("from_popup", Flag(frompopup));
        AddCommon(p);
        return p;
    });
}

void Manager_Analytics::Log_Menu_Main_Button() {
    // Sends nothing but the common pair; a missing profile still ends in Report's log lines, as
    // the call is made inside the lambda.
    Report("menu_main_button", "Error while sending Log_Menu_Main_Button logs",
           [] { return CommonParameters(); });
}

void Manager_Analytics::Log_Menu_Select_Episode(const std::string& serieId,
                                                const std::string& seasonId,
                                                const std::string& episodeId, bool replay) {
    Report("menu_select_episode", "Error while sending Log_Menu_Select_Episode logs",
           [&] { return EpisodeParams(serieId, seasonId, episodeId, replay); });
}

void Manager_Analytics::Log_Size_Answer(const std::string& answer) {
    // The event is named answer_download, not after the method. Here the common pair comes first
    // and the event's own parameter last.
    Report("answer_download", "Error while sending Log_Size_Answer logs", [&] {
        Params p = CommonParameters();
        p.emplace_back("answer", answer);
        return p;
    });
}

void Manager_Analytics::Log_CrossPromo(const std::string& tag, const std::string& campaign_id,
                                       const std::string& campaign_title) {
    // The tag says nothing about the campaign itself and follows the common pair; the click event
    // below carries no tag.
    Report("show_crosspromo", "Error while sending Log_CrossPromo logs", [&] {
        Params p;
        p.emplace_back("campaign_id", campaign_id);
        p.emplace_back("campaign_title", campaign_title);
        AddCommon(p);
        p.emplace_back("tag", tag);
        return p;
    });
}

void Manager_Analytics::Log_CrossPromo_Click(const std::string& campaign_id,
                                             const std::string& campaign_title) {
    // Id and title are the caller's to supply; they are not read from Variables here.
    Report("click_crosspromo", "Error while sending Log_CrossPromo_Click logs", [&] {
        Params p;
        p.emplace_back("campaign_id", campaign_id);
        p.emplace_back("campaign_title", campaign_title);
        AddCommon(p);
        return p;
    });
}

void Manager_Analytics::SetUserProperty(const std::string& name, const std::string& value) {
    // Follows MaySend but bypasses Report: the post queue is not opened, and a refusal gives one
    // line with the property's name and the reason.
    if (!MaySend()) return;
    std::string error;
    if (!platform::AnalyticsService::Main().SetUserProperty(name, value, &error)) {
        platform::Log::Error("Error while setting the user property " + name + ": " + error);
    }
}

}  // namespace morvane
