/*
 * Rebuilds the session state, assembles request addresses from it, and picks the screen class and
 * language. The addresses are fixed when a Fields is built, and the URL helpers only append to
 * them. A changed apiBase setting therefore shows only after Reset.
 */
#include "story/variables.hpp"

#include <algorithm>

#include "platform/core/prefs.hpp"
#include "platform/core/settings.hpp"
#include "story/serie.hpp"

namespace morvane {

// Here, where `Serie` is complete.
Variables::Fields::Fields() = default;
Variables::Fields::~Fields() = default;
Variables::Fields& Variables::Fields::operator=(Fields&&) noexcept = default;

std::string Variables::Fields::ApiAddress(std::string_view path) {
    // Appends rather than `base + path`, which GCC 12 flags with a false -Wrestrict when inlined.
    const std::string& base = platform::Settings::Get().apiBase;
    std::string out;
    out.reserve(base.size() + path.size());
    out.append(base).append(path);
    return out;
}

void Variables::Reset() {
    // The assignment also destroys the current series and lets go of the user.
    fields = Fields();
}

std::string Variables::CatalogueUrl(const std::string& language) {
    // The key's presence alone turns beta on; its stored value is not read.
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
    // 2400 / 1080 = 2.22 is Tall; ratios in the gaps, such as 1.6 or exactly 1.5, are Regular.
    return r >= 1.8f ? aspectRatio::Tall : aspectRatio::Regular;
}

Variables::aspectRatio Variables::RatioClass(int width, int height) {
    // A zero width under a positive height would divide to infinity and class as Tall.
    if (width <= 0) return aspectRatio::Regular;
    return RatioClass(static_cast<float>(height) / static_cast<float>(width));
}

std::string Variables::ChooseLanguage(const std::string& deviceLanguage) {
    // The match is exact, so "fr-FR" gives "en".
    const bool french = deviceLanguage == "fr";
    if (french && std::find(languages.begin(), languages.end(), "fr") != languages.end()) {
        return "fr";
    }
    return "en";
}

}  // namespace morvane
