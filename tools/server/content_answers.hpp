#pragma once
#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "content_index.hpp"

namespace morvane::tools::server {

// The catalogue and cross-promotion answers, serialised once per language: they depend on the
// content alone, which is read once at start, so a request costs a look-up, not a document.
class ContentAnswers {
public:
    ContentAnswers() = default;
    ContentAnswers(const ContentIndex& content, const std::string& baseUrl);

    // The catalogue's bytes as ContentIndex::Catalogue gives them; null for an unknown slug.
    const std::string* Catalogue(std::string_view slug, std::string_view lang,
                                 bool withTesting) const;
    // The cross-promotion document's bytes (falling back to "en"); null when there is none.
    const std::string* Promotion(std::string_view lang) const;

private:
    struct Series {
        std::string fallback;  // the series' first language, for any other asked
        // language -> {published only, with testing}
        std::map<std::string, std::array<std::string, 2>, std::less<>> byLanguage;
    };
    std::map<std::string, Series, std::less<>> catalogues_;
    std::map<std::string, std::string, std::less<>> promotions_;
};

}  // namespace morvane::tools::server
