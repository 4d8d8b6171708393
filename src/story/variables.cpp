#include "story/variables.hpp"

#include <algorithm>

#include "platform/core/prefs.hpp"
#include "platform/core/settings.hpp"
#include "story/serie.hpp"

namespace morvane {

std::string Variables::serieSlug = "1";
std::string Variables::serieUrl;
std::string Variables::eventsUrl;
std::string Variables::urlChoices;
std::string Variables::urlCrossPromo;
std::string Variables::langFilter = "/?lang=";
std::string Variables::platformFilter = "&platform=";
std::string Variables::versionFilter = "&v=1";
std::string Variables::sourceFilter = "&source=morvane";
std::string Variables::availabilityFilter = "&availability=";
std::vector<std::string> Variables::languages = {"fr", "en"};
nlohmann::json Variables::localisation;
std::shared_ptr<User> Variables::user;
bool Variables::isBeta = false;
std::atomic<bool> Variables::canUseAnalytics{false};
bool Variables::isAlreadyLaunch = false;
std::string Variables::idCurrentSerie;
std::string Variables::idCurrentSeason;
std::string Variables::idCurrentEpisode;
std::unique_ptr<Serie> Variables::currentSerie;
bool Variables::isAReplay = false;
nlohmann::json Variables::choicesPercent;
Variables::aspectRatio Variables::screenRatio = Variables::aspectRatio::iPad;
float Variables::canvasScale = 0;
float Variables::twoChoicePercent = 60;
float Variables::threeChoicePercent = 70;
float Variables::fourChoicePercent = 70;
int32_t Variables::restSessionTime = 0;
float Variables::startLoading = 0;
std::string Variables::campaignId = "default";
std::string Variables::campaignTitle = "default";
bool Variables::showCrossPromo = false;

namespace {
// Appends rather than `a + "..."`, which GCC 12 flags with a false -Wrestrict when inlined.
std::string Join(const std::string& base, std::string_view path) {
    std::string out;
    out.reserve(base.size() + path.size());
    out.append(base).append(path);
    return out;
}

// The addresses need the settings, which a static initialiser cannot rely on; the first use
// before any Reset still gets the default base.
void ApplyApiBase() {
    const std::string& base = platform::Settings::Get().apiBase;
    Variables::serieUrl = Join(base, "api/v1/series/");
    Variables::eventsUrl = Join(base, "api/v1/events/");
    Variables::urlChoices = Join(base, "api/v1/events/choices/?episode=");
    Variables::urlCrossPromo = Join(base, "api/v1/formats/unified/");
}
const bool addressesSet = (ApplyApiBase(), true);
}  // namespace

void Variables::Reset() {
    // Literals go through std::string: assigning them directly trips GCC 12's false -Wrestrict.
    serieSlug = std::string("1");
    ApplyApiBase();
    langFilter = std::string("/?lang=");
    platformFilter = std::string("&platform=");
    versionFilter = std::string("&v=1");
    sourceFilter = std::string("&source=morvane");
    availabilityFilter = std::string("&availability=");
    languages = {"fr", "en"};
    localisation = nullptr;
    user.reset();
    isBeta = false;
    canUseAnalytics = false;
    isAlreadyLaunch = false;
    idCurrentSerie.clear();
    idCurrentSeason.clear();
    idCurrentEpisode.clear();
    currentSerie.reset();
    isAReplay = false;
    choicesPercent = nullptr;
    screenRatio = aspectRatio::iPad;
    canvasScale = 0;
    twoChoicePercent = 60;
    threeChoicePercent = 70;
    fourChoicePercent = 70;
    restSessionTime = 0;
    startLoading = 0;
    campaignId = std::string("default");
    campaignTitle = std::string("default");
    showCrossPromo = false;
}

std::string Variables::CatalogueUrl(const std::string& language) {
    const bool beta = platform::Prefs::Get().HasKey("beta");
    return serieUrl + serieSlug + langFilter + language + platformFilter + "0" + versionFilter +
           availabilityFilter + (beta ? "1" : "3");
}

std::string Variables::ChoicesUrl() {
    return urlChoices + idCurrentEpisode;
}

std::string Variables::CrossPromoUrl(const std::string& language) {
    return urlCrossPromo + langFilter + language + platformFilter + "0" + sourceFilter;
}

Variables::aspectRatio Variables::RatioClass(float r) {
    // Float bounds, as r is a float quotient: exactly 1.8 must compare equal to 1.8.
    if (r > 1.7f && r < 1.8f) return aspectRatio::Regular;
    if (r > 1.2f && r < 1.5f) return aspectRatio::iPad;
    return r >= 1.8f ? aspectRatio::Tall : aspectRatio::Regular;
}

Variables::aspectRatio Variables::RatioClass(int width, int height) {
    if (width <= 0) return aspectRatio::Regular;
    return RatioClass(static_cast<float>(height) / static_cast<float>(width));
}

std::string Variables::ChooseLanguage(const std::string& deviceLanguage) {
    const bool french = deviceLanguage == "fr";
    if (french && std::find(languages.begin(), languages.end(), "fr") != languages.end()) {
        return "fr";
    }
    return "en";
}

}  // namespace morvane
