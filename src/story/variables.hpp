#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace morvane {

class User;
class Serie;

// The process-wide session state the screens hand to each other. Every member is class-wide and
// read and written directly; only `Reset` and the address helpers are behaviour.
struct Variables {
    enum class aspectRatio : int32_t { iPad = 0, Regular = 1, Tall = 2 };
    enum class EpisodeState : int32_t { Close = 0, Continu = 1, Finish = 2 };
    enum class PassageType : int32_t {
        Narration = 0,
        Dialog = 1,
        Choice = 2,
        Info = 3,
        Condition = 4,
        Variable = 5,
        End = 6,
        DeadEnd = 7,
        Achievement = 8,
        Jump = 9
    };
    enum class TextVerticalAlign : int32_t { Top = 0, Center = 1, Bottom = 2 };
    enum class Split : int32_t { None = 0, Horizontal = 1, Vertical = 2 };
    enum class Op : int32_t { Append = 0, Insert = 1 };
    enum class VariableType : int32_t { Int = 0, Bool = 1, String = 2 };

    // Server addresses: the API base (setting "apiBase") with a fixed path behind it.
    static std::string serieSlug;
    static std::string serieUrl;
    static std::string eventsUrl;
    static std::string urlChoices;
    static std::string urlCrossPromo;
    static std::string langFilter;
    static std::string platformFilter;
    static std::string versionFilter;
    static std::string sourceFilter;
    static std::string availabilityFilter;

    // Reader, language and texts.
    static std::vector<std::string> languages;
    static nlohmann::json localisation;  // null until loaded
    // Null until the lobby loads or creates it. A catalogue record (catalogue/user.hpp): shared so
    // that the session state releases it without knowing its type.
    static std::shared_ptr<User> user;
    static bool isBeta;
    // Set by the analytics readiness answer, which may come from another thread.
    static std::atomic<bool> canUseAnalytics;
    static bool isAlreadyLaunch;

    // Current reading position.
    static std::string idCurrentSerie;
    static std::string idCurrentSeason;
    static std::string idCurrentEpisode;
    static std::unique_ptr<Serie> currentSerie;  // null until the episode screen loads it
    static bool isAReplay;
    static nlohmann::json choicesPercent;  // null while there are no statistics

    // Screen measurements and layout constants.
    static aspectRatio screenRatio;
    static float canvasScale;
    static float twoChoicePercent;
    static float threeChoicePercent;
    static float fourChoicePercent;

    // Clocks (seconds since the start).
    static int32_t restSessionTime;
    static float startLoading;

    // Cross-promotion.
    static std::string campaignId;
    static std::string campaignTitle;
    static bool showCrossPromo;

    // Back to the initial values; the addresses take the current "apiBase" setting, so the
    // application start calls this once the settings are loaded.
    static void Reset();

    // Addresses, assembled in the fixed order of each endpoint.
    // In the profile's `language`; beta mode read from the preference store.
    static std::string CatalogueUrl(const std::string& language);
    static std::string ChoicesUrl();  // statistics of idCurrentEpisode
    static std::string CrossPromoUrl(const std::string& language);
    static const std::string& EventsUrl() { return eventsUrl; }

    // Aspect class of r = screen height / screen width.
    static aspectRatio RatioClass(float heightOverWidth);
    static aspectRatio RatioClass(int width, int height);
    // The reader's language for a device language code: "fr" when the device is French and
    // "fr" is in `languages`, "en" in every other case.
    static std::string ChooseLanguage(const std::string& deviceLanguage);
};

}  // namespace morvane
