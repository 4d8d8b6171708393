/*
 * Loads the content folder's series and promotions into memory, checks them, and builds catalogue
 * and promotion documents from the result. Load goes down through LoadSeries, LoadEpisode and
 * CountChoices, and the first failed check ends it with a reason in `error`, which must not be
 * null. Names and descriptions stay raw JSON until Localised picks a language for a document. File
 * paths are kept relative to the root, so the same string serves for disk access and, through
 * ContentUrl, for links. The query methods rely on what loading has checked, such as at least one
 * language in a series and one script in an episode.
 */
#include "content_index.hpp"

#include <set>

#include <pugixml.hpp>

#include "platform/core/files.hpp"

namespace morvane::tools::server {
namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

std::optional<json> ReadJson(const fs::path& path, std::string* error) {
    const auto text = platform::ReadFile(path);
    if (!text) {
        *error = path.string() + ": cannot be read";
        return std::nullopt;
    }
    // With exceptions switched off, a syntax error gives a discarded value, which the next check
    // turns into a message.
    json doc = json::parse(*text, nullptr, false);
    if (doc.is_discarded()) {
        *error = path.string() + ": not a JSON document";
        return std::nullopt;
    }
    return doc;
}

// Ids may be written as 12 or "12"; both become "12". Anything else, a missing id included,
// becomes "", which IsNumericId refuses.
std::string IdText(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer()) return std::to_string(value.get<long long>());
    return "";
}

// Ids travel unquoted inside the reader's event values, so they must be plain digits.
bool IsNumericId(const std::string& id) {
    // Eighteen digits fit a signed 64-bit integer whatever their value. A negative number fails on
    // its minus sign. Ids are compared as text, so "7" and "07" are different ids.
    return !id.empty() && id.size() <= 18 &&
           id.find_first_not_of("0123456789") == std::string::npos;
}

// Maps the id of each choice passage to its number of options; LoadEpisode calls it for one script
// of the episode. If two passages share an id, the later count replaces the earlier one.
bool CountChoices(const fs::path& script, std::map<std::string, int>* counts, std::string* error) {
    pugi::xml_document doc;
    auto result = doc.load_file(script.c_str());
    if (!result) {
        *error = script.string() + ": " + result.description() + " at byte " +
                 std::to_string(result.offset);
        return false;
    }
    for (auto node : doc.select_nodes("//passage[@type='choice']")) {
        auto passage = node.node();
        int options = 0;
        // A passage without a "choices" element gives a null node, which pugixml lets us walk as
        // if it were empty, so its count is 0.
        for (auto child = passage.child("choices").first_child(); child;
             child = child.next_sibling()) {
            // Comments and text between the options are nodes too and must not count: two elements
            // and a comment give 2.
            if (child.type() == pugi::node_element) ++options;
        }
        (*counts)[passage.attribute("id").value()] = options;
    }
    return true;
}

// Reads the folder and languages of `series`, so the caller must have filled them in. On failure
// `episode` may be half filled and is to be thrown away.
bool LoadEpisode(const fs::path& root, const SeriesEntry& series, const json& source,
                 EpisodeEntry* episode, std::string* error) {
    const std::string where = (series.folder / "series.json").string();
    episode->id = IdText(source.value("id", json()));
    if (!IsNumericId(episode->id)) {
        *error = where + ": episode id must be digits, got " + source.value("id", json()).dump();
        return false;
    }
    const std::string tag = where + ": episode " + episode->id;
    // Name and description may be a plain string or an object with one text per language, so they
    // are stored unresolved.
    episode->name = source.value("name", json(""));
    episode->description = source.value("description", json(""));
    // An episode that says nothing about its availability counts as published.
    const std::string availability = source.value("availability", std::string("published"));
    if (availability != "published" && availability != "testing") {
        *error = tag + ": availability must be \"published\" or \"testing\"";
        return false;
    }
    episode->testing = availability == "testing";
    for (const auto& name : source.value("packages", json::array())) {
        if (!name.is_string()) {
            *error = tag + ": package names must be strings";
            return false;
        }
        const fs::path rel = series.folder / "packages" / (name.get<std::string>() + ".pkg");
        std::error_code ec;
        // One call both proves that the package exists and gives its size for the total.
        const auto size = fs::file_size(root / rel, ec);
        if (ec) {
            *error = tag + ": package " + rel.string() + " is missing";
            return false;
        }
        episode->packages.push_back(name.get<std::string>());
        // The generic form has forward slashes on every platform, as a link needs: "intro" in the
        // folder "abc" becomes "series/abc/packages/intro.pkg".
        episode->packagePaths.push_back(rel.generic_string());
        episode->totalSize += static_cast<long long>(size);
    }
    for (const auto& lang : series.languages) {
        const fs::path rel = series.folder / "scripts" / episode->id / (lang + ".xml");
        // A listed language may lack a script; it is left out here and Catalogue substitutes
        // another. Only an episode with no script at all is an error.
        if (fs::is_regular_file(root / rel)) episode->scripts[lang] = rel.generic_string();
    }
    if (episode->scripts.empty()) {
        *error = tag + ": no script under " + (series.folder / "scripts" / episode->id).string();
        return false;
    }
    // Every language has the same choices; the first script gives the option counts.
    const auto& first = episode->scripts.count(series.languages.front())
                            ? episode->scripts.at(series.languages.front())
                            : episode->scripts.begin()->second;
    // This script must parse or the whole load fails. Scripts in the other languages are only
    // checked for being present.
    return CountChoices(root / first, &episode->optionCounts, error);
}

bool LoadSeries(const fs::path& root, const fs::path& folder, SeriesEntry* series,
                std::string* error) {
    auto doc = ReadJson(root / folder / "series.json", error);
    if (!doc) return false;
    const std::string where = (folder / "series.json").string();
    if (!doc->is_object()) {
        *error = where + ": must be an object";
        return false;
    }
    // The slug is the folder's name, whatever series.json says, which keeps slugs distinct within
    // the "series" folder.
    series->slug = folder.filename().string();
    series->folder = folder;
    // Without a "languages" key the series is in "en" alone. Entries that are not strings are
    // skipped, and the order counts: the first language is the fallback everywhere else.
    for (const auto& lang : doc->value("languages", json::array({"en"}))) {
        if (lang.is_string()) series->languages.push_back(lang.get<std::string>());
    }
    // Later code takes front() of this list without checking, so an empty one must not get
    // through.
    if (series->languages.empty()) {
        *error = where + ": \"languages\" must list at least one language code";
        return false;
    }
    series->name = doc->value("name", json(""));
    series->description = doc->value("description", json(""));
    series->banner = doc->value("banner", json(""));
    series->thumbnail = doc->value("thumbnail", json(""));
    series->tags = doc->value("tags", json::array());
    // Season ids have to be distinct only within their series; episode ids are compared across all
    // series in Load.
    std::set<std::string> seasonIds;
    for (const auto& seasonSource : doc->value("seasons", json::array())) {
        SeasonEntry season;
        season.id = IdText(seasonSource.value("id", json()));
        // The insertion is also the duplicate test: its second value is false when the id is
        // already there.
        if (!IsNumericId(season.id) || !seasonIds.insert(season.id).second) {
            *error = where + ": season ids must be distinct digits, got " +
                     seasonSource.value("id", json()).dump();
            return false;
        }
        season.name = seasonSource.value("name", json(""));
        season.description = seasonSource.value("description", json(""));
        for (const auto& episodeSource : seasonSource.value("episodes", json::array())) {
            EpisodeEntry episode;
            // Works only after the languages and the folder have been set above, since script and
            // package paths are built from them.
            if (!LoadEpisode(root, *series, episodeSource, &episode, error)) return false;
            season.episodes.push_back(std::move(episode));
        }
        series->seasons.push_back(std::move(season));
    }
    return true;
}

}  // namespace

// Resolves a text in the order: plain string, asked language, fallback, first string of any
// language. With only "en" and "fr" present, asking for "de" with fallback "en" gives the "en"
// text. An empty string counts as found and stops the search.
std::string Localised(const json& value, const std::string& lang, const std::string& fallback) {
    if (value.is_string()) return value.get<std::string>();
    if (!value.is_object()) return "";
    for (const auto& key : {lang, fallback}) {
        auto it = value.find(key);
        if (it != value.end() && it->is_string()) return it->get<std::string>();
    }
    for (const auto& item : value.items()) {
        if (item.value().is_string()) return item.value().get<std::string>();
    }
    return "";
}

std::string ContentUrl(const std::string& baseUrl, const std::string& relative) {
    // An absent banner must stay empty; otherwise it would turn into a link to the content folder
    // itself.
    if (relative.empty()) return "";
    // Complete web addresses pass through unchanged, so content may point to images kept
    // elsewhere.
    if (relative.rfind("http://", 0) == 0 || relative.rfind("https://", 0) == 0) return relative;
    return baseUrl + "content/" + relative;
}

std::optional<ContentIndex> ContentIndex::Load(const fs::path& root, std::string* error) {
    ContentIndex index;
    std::error_code ec;
    // Fails for a path that does not exist, so the check below covers both a missing root and one
    // that is a file.
    index.root_ = fs::canonical(root, ec);
    if (ec || !fs::is_directory(index.root_)) {
        *error = root.string() + ": not a folder";
        return std::nullopt;
    }
    std::vector<fs::path> folders;
    // A root without a "series" folder is accepted and gives an index with no series.
    if (fs::is_directory(index.root_ / "series")) {
        for (const auto& entry : fs::directory_iterator(index.root_ / "series")) {
            if (entry.is_directory() && fs::exists(entry.path() / "series.json")) {
                // Stored relative to the root, because LoadSeries joins it to the root for reading
                // and also builds link paths from it.
                folders.push_back(fs::path("series") / entry.path().filename());
            }
        }
    }
    // Directory iteration has no defined order; sorting gives the same series order, and the same
    // first error, on every system.
    std::sort(folders.begin(), folders.end());
    std::set<std::string> episodeIds;
    for (const auto& folder : folders) {
        SeriesEntry series;
        if (!LoadSeries(index.root_, folder, &series, error)) return std::nullopt;
        for (const auto& season : series.seasons) {
            for (const auto& episode : season.episodes) {
                // The statistics endpoint names an episode by its id alone.
                if (!episodeIds.insert(episode.id).second) {
                    *error = "episode id " + episode.id + " is used twice in " + root.string();
                    return std::nullopt;
                }
            }
        }
        index.series_.push_back(std::move(series));
    }
    if (fs::is_directory(index.root_ / "promo")) {
        for (const auto& entry : fs::directory_iterator(index.root_ / "promo")) {
            if (entry.path().extension() != ".json") continue;
            auto doc = ReadJson(entry.path(), error);
            if (!doc) return std::nullopt;
            if (!doc->is_object()) {
                *error = entry.path().string() + ": must be an object";
                return std::nullopt;
            }
            // The file name is the language: "promo/fr.json" is stored under "fr".
            index.promotions_[entry.path().stem().string()] = std::move(*doc);
        }
    }
    return index;
}

// Builds one series' document in the asked language, or in the series' first language if it does
// not offer that one. An empty optional means an unknown slug.
std::optional<ordered_json> ContentIndex::Catalogue(const std::string& slug,
                                                    const std::string& langAsked, bool withTesting,
                                                    const std::string& baseUrl) const {
    const SeriesEntry* series = nullptr;
    for (const auto& s : series_) {
        if (s.slug == slug) series = &s;
    }
    if (!series) return std::nullopt;
    const std::string& fallback = series->languages.front();
    const bool known = std::find(series->languages.begin(), series->languages.end(), langAsked) !=
                       series->languages.end();
    const std::string lang = known ? langAsked : fallback;

    ordered_json doc;
    doc["id"] = series->slug;
    doc["name"] = Localised(series->name, lang, fallback);
    doc["description"] = Localised(series->description, lang, fallback);
    doc["banner"] = ContentUrl(baseUrl, Localised(series->banner, lang, fallback));
    doc["thumbnail"] = ContentUrl(baseUrl, Localised(series->thumbnail, lang, fallback));
    doc["tags"] = ordered_json::array();
    for (const auto& tag : series->tags) {
        doc["tags"].push_back({{"name", Localised(tag, lang, fallback)}});
    }
    ordered_json seasons = ordered_json::array();
    for (const auto& season : series->seasons) {
        ordered_json episodes = ordered_json::array();
        for (const auto& episode : season.episodes) {
            if (episode.testing && !withTesting) continue;
            // The script is chosen in the order: document language, fallback, any. The last step
            // is valid because LoadEpisode refuses an episode without scripts.
            auto script = episode.scripts.find(lang);
            if (script == episode.scripts.end()) script = episode.scripts.find(fallback);
            if (script == episode.scripts.end()) script = episode.scripts.begin();
            ordered_json e;
            e["id"] = episode.id;
            // The number is the count of episodes added so far, so it starts at 0 and has no gaps.
            // With A, B in testing and C, C is number 1 for readers and 2 when testing episodes
            // are included.
            e["number"] = episodes.size();
            e["name"] = Localised(episode.name, lang, fallback);
            e["description"] = Localised(episode.description, lang, fallback);
            e["resources"] = ordered_json::array();
            for (const auto& path : episode.packagePaths) {
                e["resources"].push_back({{"content", ContentUrl(baseUrl, path)}});
            }
            e["total_size_and"] = episode.totalSize;
            // Names the language of the script actually chosen: a document in "fr" whose episode
            // has only an "en" script says "en" here.
            e["languages"] =
                ordered_json::array({{{"language", {{"iso_code", script->first}}},
                                      {"source", ContentUrl(baseUrl, script->second)}}});
            episodes.push_back(std::move(e));
        }
        if (episodes.empty()) continue;  // a season with nothing to read yet stays hidden
        ordered_json s;
        s["id"] = season.id;
        // Hidden seasons do not use up a number: if the first one is skipped, the second becomes
        // 0.
        s["number"] = seasons.size();
        s["name"] = Localised(season.name, lang, fallback);
        s["description"] = Localised(season.description, lang, fallback);
        s["episodes"] = std::move(episodes);
        seasons.push_back(std::move(s));
    }
    doc["Seasons"] = ordered_json::array();
    // This list of bare ids has to be made before `seasons` is moved into the document on the next
    // step.
    for (const auto& s : seasons) doc["Seasons"].push_back({{"id", s["id"]}});
    doc["seasons"] = std::move(seasons);
    return doc;
}

// Falls back to "en" when the language has no campaign of its own; the result is empty only if
// "en" is missing too.
std::optional<ordered_json> ContentIndex::Promotion(const std::string& lang,
                                                    const std::string& baseUrl) const {
    auto it = promotions_.find(lang);
    if (it == promotions_.end()) it = promotions_.find("en");
    if (it == promotions_.end()) return std::nullopt;
    const json& source = it->second;
    ordered_json doc;
    for (const char* key : {"campaign_id", "campaign_title", "headline", "primary_color"}) {
        // A missing key becomes "", so these fields are always present in the document.
        doc[key] = source.value(key, json(""));
    }
    doc["background"] = ContentUrl(baseUrl, source.value("background", std::string()));
    const json image = source.value("image", json());
    // An image that is missing, empty or not a string becomes null, whereas a missing background
    // becomes "".
    doc["image"] = image.is_string() && !image.get<std::string>().empty()
                       ? ordered_json(ContentUrl(baseUrl, image.get<std::string>()))
                       : ordered_json();
    doc["action"] = source.value("action", json(""));
    return doc;
}

// Each entry is a key that Promotion finds directly, so ContentAnswers can dereference the result
// for it without a check.
std::vector<std::string> ContentIndex::PromotionLanguages() const {
    std::vector<std::string> languages;
    for (const auto& [lang, doc] : promotions_) languages.push_back(lang);
    return languages;
}

// Load has made episode ids unique across all series, so the first match is the only one. Testing
// episodes are found as well. The pointer leads into series_ and is valid only as long as the
// index itself.
const EpisodeEntry* ContentIndex::FindEpisode(const std::string& id) const {
    for (const auto& series : series_) {
        for (const auto& season : series.seasons) {
            for (const auto& episode : season.episodes) {
                if (episode.id == id) return &episode;
            }
        }
    }
    return nullptr;
}

}  // namespace morvane::tools::server
