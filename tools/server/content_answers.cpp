/*
 * Renders each catalogue and promotion document to JSON text in the constructor and afterwards
 * only looks the texts up. Look-ups return pointers into the maps, which stay valid until the
 * object is assigned to or destroyed.
 */
#include "content_answers.hpp"

#include "platform/core/json_text.hpp"

namespace morvane::tools::server {

ContentAnswers::ContentAnswers(const ContentIndex& content, const std::string& baseUrl) {
    for (const auto& s : content.Series()) {
        Series& series = catalogues_[s.slug];
        // Loading refuses a series without languages, so front() exists.
        series.fallback = s.languages.front();
        for (const auto& lang : s.languages) {
            auto& texts = series.byLanguage[lang];
            for (const bool withTesting : {false, true}) {
                // The flag doubles as the index: 0 without testing episodes, 1 with them. The
                // optional can be dereferenced because the slug comes from the content itself.
                texts[withTesting] =
                    platform::JsonText(*content.Catalogue(s.slug, lang, withTesting, baseUrl));
            }
        }
    }
    for (const auto& lang : content.PromotionLanguages()) {
        promotions_[lang] = platform::JsonText(*content.Promotion(lang, baseUrl));
    }
}

const std::string* ContentAnswers::Catalogue(std::string_view slug, std::string_view lang,
                                             bool withTesting) const {
    const auto series = catalogues_.find(slug);
    if (series == catalogues_.end()) return nullptr;
    // With "en" and "fr" available, a request for "de" gets the fallback's text. The fallback is
    // one of the series' own languages, so the second find succeeds.
    auto texts = series->second.byLanguage.find(lang);
    if (texts == series->second.byLanguage.end())
        texts = series->second.byLanguage.find(series->second.fallback);
    return &texts->second[withTesting];
}

const std::string* ContentAnswers::Promotion(std::string_view lang) const {
    auto it = promotions_.find(lang);
    if (it == promotions_.end()) it = promotions_.find(std::string_view("en"));
    return it == promotions_.end() ? nullptr : &it->second;
}

}  // namespace morvane::tools::server
