#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace morvane::tools::server {

struct EpisodeEntry {
    std::string id;
    nlohmann::json name, description;            // text or {language: text}
    std::vector<std::string> packages;           // package names under packages/
    bool testing = false;                        // listed only for availability "1"
    std::map<std::string, std::string> scripts;  // language -> path relative to the content root
    std::vector<std::string> packagePaths;       // relative to the content root, in order
    long long totalSize = 0;                     // bytes of all packages
    std::map<std::string, int> optionCounts;     // choice passage id -> number of options
};

struct SeasonEntry {
    std::string id;
    nlohmann::json name, description;
    std::vector<EpisodeEntry> episodes;
};

struct SeriesEntry {
    std::string slug;                    // folder name, also the catalogue "id"
    std::filesystem::path folder;        // relative to the content root
    std::vector<std::string> languages;  // first one is the fallback
    nlohmann::json name, description, banner, thumbnail, tags;
    std::vector<SeasonEntry> seasons;
};

// The content folder read once at start: series, seasons, episodes, scripts, packages and the
// cross-promotion documents. Building the answers never touches the disk again.
class ContentIndex {
public:
    // Reads `root`; on a fault returns nullopt and says which file and key in `error`.
    static std::optional<ContentIndex> Load(const std::filesystem::path& root, std::string* error);

    // The catalogue document of one series; nullopt for an unknown slug.
    std::optional<nlohmann::ordered_json> Catalogue(const std::string& slug,
                                                    const std::string& lang, bool withTesting,
                                                    const std::string& baseUrl) const;
    // The cross-promotion document for a language (falls back to "en"); nullopt when none.
    std::optional<nlohmann::ordered_json> Promotion(const std::string& lang,
                                                    const std::string& baseUrl) const;
    // The episode with this id in any series, or null.
    const EpisodeEntry* FindEpisode(const std::string& id) const;

    const std::filesystem::path& Root() const { return root_; }
    const std::vector<SeriesEntry>& Series() const { return series_; }
    // The languages that have a cross-promotion document of their own.
    std::vector<std::string> PromotionLanguages() const;

private:
    std::filesystem::path root_;
    std::vector<SeriesEntry> series_;
    std::map<std::string, nlohmann::json> promotions_;  // language -> document as written
};

// A text of the series file (one string, or an object of language -> string) in `lang`, else
// in `fallback`, else any.
std::string Localised(const nlohmann::json& value, const std::string& lang,
                      const std::string& fallback);

// An address under the base URL for a content-relative path; addresses that already carry a
// scheme pass through.
std::string ContentUrl(const std::string& baseUrl, const std::string& relative);

}  // namespace morvane::tools::server
