#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace morvane {

class User;
class Serie;

// A flag that another thread may set, copied whole so that a fresh session state can replace it.
class SharedFlag {
public:
    SharedFlag(bool value = false) : value_(value) {}
    SharedFlag(const SharedFlag& other) : value_(other.value_.load()) {}
    SharedFlag& operator=(const SharedFlag& other) {
        value_ = other.value_.load();
        return *this;
    }
    SharedFlag& operator=(bool value) {
        value_ = value;
        return *this;
    }
    operator bool() const { return value_; }

private:
    std::atomic<bool> value_;
};

// The process-wide session state the screens hand to each other. Every field is class-wide and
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

    // The fields with their initial values, held once in `fields`: `Reset` assigns a fresh
    // value, so each initial value is written only here. The special members are out of line, as
    // `Serie` is only declared here.
    struct Fields {
        Fields();
        ~Fields();
        Fields& operator=(Fields&&) noexcept;

        // Server addresses: the API base (setting "apiBase") with a fixed path behind it.
        std::string serieSlug = "1";
        std::string serieUrl = ApiAddress("api/v1/series/");
        std::string eventsUrl = ApiAddress("api/v1/events/");
        std::string urlChoices = ApiAddress("api/v1/events/choices/?episode=");
        std::string urlCrossPromo = ApiAddress("api/v1/formats/unified/");
        std::string langFilter = "/?lang=";
        std::string platformFilter = "&platform=";
        std::string versionFilter = "&v=1";
        std::string sourceFilter = "&source=morvane";
        std::string availabilityFilter = "&availability=";

        // Reader, language and texts.
        std::vector<std::string> languages = {"fr", "en"};
        nlohmann::json localisation;  // null until loaded
        // Null until the lobby loads or creates it. A catalogue record (catalogue/user.hpp):
        // shared so that the session state releases it without knowing its type.
        std::shared_ptr<User> user;
        bool isBeta = false;
        // Set by the analytics readiness answer, which may come from another thread.
        SharedFlag canUseAnalytics;
        bool isAlreadyLaunch = false;

        // Current reading position.
        std::string idCurrentSerie;
        std::string idCurrentSeason;
        std::string idCurrentEpisode;
        std::unique_ptr<Serie> currentSerie;  // null until the episode screen loads it
        bool isAReplay = false;
        nlohmann::json choicesPercent;  // null while there are no statistics

        // Screen measurements and layout constants.
        aspectRatio screenRatio = aspectRatio::iPad;
        float canvasScale = 0;
        float twoChoicePercent = 60;
        float threeChoicePercent = 70;
        float fourChoicePercent = 70;

        // Clocks (seconds since the start).
        int32_t restSessionTime = 0;
        float startLoading = 0;

        // Cross-promotion.
        std::string campaignId = "default";
        std::string campaignTitle = "default";
        bool showCrossPromo = false;

    private:
        // The current "apiBase" setting followed by `path`.
        static std::string ApiAddress(std::string_view path);
    };

    // An inline variable, so it is built before any static of a file that includes this header;
    // the class-wide names below are bound to its members at compile time.
    static inline Fields fields;

    static constexpr auto& serieSlug = fields.serieSlug;
    static constexpr auto& serieUrl = fields.serieUrl;
    static constexpr auto& eventsUrl = fields.eventsUrl;
    static constexpr auto& urlChoices = fields.urlChoices;
    static constexpr auto& urlCrossPromo = fields.urlCrossPromo;
    static constexpr auto& langFilter = fields.langFilter;
    static constexpr auto& platformFilter = fields.platformFilter;
    static constexpr auto& versionFilter = fields.versionFilter;
    static constexpr auto& sourceFilter = fields.sourceFilter;
    static constexpr auto& availabilityFilter = fields.availabilityFilter;
    static constexpr auto& languages = fields.languages;
    static constexpr auto& localisation = fields.localisation;
    static constexpr auto& user = fields.user;
    static constexpr auto& isBeta = fields.isBeta;
    static constexpr auto& canUseAnalytics = fields.canUseAnalytics;
    static constexpr auto& isAlreadyLaunch = fields.isAlreadyLaunch;
    static constexpr auto& idCurrentSerie = fields.idCurrentSerie;
    static constexpr auto& idCurrentSeason = fields.idCurrentSeason;
    static constexpr auto& idCurrentEpisode = fields.idCurrentEpisode;
    static constexpr auto& currentSerie = fields.currentSerie;
    static constexpr auto& isAReplay = fields.isAReplay;
    static constexpr auto& choicesPercent = fields.choicesPercent;
    static constexpr auto& screenRatio = fields.screenRatio;
    static constexpr auto& canvasScale = fields.canvasScale;
    static constexpr auto& twoChoicePercent = fields.twoChoicePercent;
    static constexpr auto& threeChoicePercent = fields.threeChoicePercent;
    static constexpr auto& fourChoicePercent = fields.fourChoicePercent;
    static constexpr auto& restSessionTime = fields.restSessionTime;
    static constexpr auto& startLoading = fields.startLoading;
    static constexpr auto& campaignId = fields.campaignId;
    static constexpr auto& campaignTitle = fields.campaignTitle;
    static constexpr auto& showCrossPromo = fields.showCrossPromo;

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
