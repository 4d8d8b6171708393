#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/behaviour.hpp"
#include "platform/ui/single_instance.hpp"

namespace platform {
struct AnalyticsParameter;
struct HttpResult;
}  // namespace platform

namespace morvane {

// The reader's reports: one operation per analytics event, each with the session and play time,
// and the choice post to the events endpoint. Nothing leaves on the preview screen, before the
// analytics service has reported ready, or in beta mode. Each screen that reports carries one
// (layout type "Manager_Analytics"); the current screen's claims `instance()`. It keeps no state,
// so the reports are class-wide and reachable before any reporter has started.
class Manager_Analytics : public platform::Behaviour,
                          public platform::SingleInstance<Manager_Analytics> {
public:
    void Start() override { Claim(*this); }
    void OnDestroy() override { Release(*this); }
    std::string TypeName() const override { return "Manager_Analytics"; }
    static void Register();

    // Ids are sent only when all three are given (not empty).
    static void Log_Loading_Start(const std::string& tag, const std::string& idSerie = "",
                                  const std::string& idSeason = "",
                                  const std::string& idEpisode = "");
    static void Log_Loading_Step(const std::string& tag, const std::string& loading_step_name,
                                 int64_t stepTime, const std::string& idSerie = "",
                                 const std::string& idSeason = "",
                                 const std::string& idEpisode = "");
    static void Log_Loading_End(const std::string& tag, int64_t loading_time,
                                const std::string& idSerie = "", const std::string& idSeason = "",
                                const std::string& idEpisode = "");
    static void Log_Start_Episode(const std::string& serieId, const std::string& seasonId,
                                  const std::string& episodeId, bool replay);
    static void Log_Complete_Episode(const std::string& serieId, const std::string& seasonId,
                                     const std::string& episodeId, bool replay);
    // Posts the choice to the events endpoint first, then reports "story_choice".
    static void Log_UserChoice(const std::string& choiceId, int index, bool replay,
                               int passageIndex);
    static void Log_Notification_System_Accept(const std::string& serieId,
                                               const std::string& seasonId,
                                               const std::string& episodeId);
    static void Log_Notification_System_Decline(const std::string& serieId,
                                                const std::string& seasonId,
                                                const std::string& episodeId);
    static void Log_Notation_Accept(int stepNumber);
    static void Log_Notation_Decline(int stepNumber);
    static void Log_OtherSerie(const std::string& serieId, const std::string& seasonId,
                               const std::string& episodeId, bool frompopup);
    static void Log_Menu_Main_Button();
    static void Log_Menu_Select_Episode(const std::string& serieId, const std::string& seasonId,
                                        const std::string& episodeId, bool replay);
    static void Log_Size_Answer(const std::string& answer);
    static void Log_CrossPromo(const std::string& tag, const std::string& campaign_id,
                               const std::string& campaign_title);
    static void Log_CrossPromo_Click(const std::string& campaign_id,
                                     const std::string& campaign_title);
    // A user property ("last_episode_achieved"), under the same rules as the events.
    static void SetUserProperty(const std::string& name, const std::string& value);

    // The events endpoint's answer, success or failure: only logged.
    static void OnRequestFinished(const platform::HttpResult& result);

    // The choice post's "value": one JSON object; ids that are whole numbers go as numbers,
    // others as strings, and every string is escaped.
    static std::string ChoiceValue(const std::string& serieId, const std::string& seasonId,
                                   const std::string& episodeId, const std::string& choiceId,
                                   int index);
    // "session_time" and "game_time" as of now.
    static std::vector<platform::AnalyticsParameter> CommonParameters();
    // Whether a report may leave now: not on the preview screen, analytics ready, not beta.
    static bool MaySend();
};

}  // namespace morvane
