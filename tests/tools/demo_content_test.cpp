/*
 * Checks the demo series in the source tree against the code that has to read it. One test looks
 * up the picture names of the scripts in the packages that series.json lists for the episode, one
 * runs the built lint program over the script files, and one reads the scripts in-process and
 * feeds their animations to slots assembled in memory. The first goes by the episodes in
 * series.json, while the other two walk the scripts folder itself. The last test uses the
 * process-wide main loop and resets it at both ends.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "platform/assets/asset_package.hpp"
#include "platform/core/files.hpp"
#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/stage.hpp"
#include "slots/manager_slot.hpp"
#include "story/episode.hpp"
#include "story/script_reader.hpp"

namespace {

namespace fs = std::filesystem;
const fs::path kSeries = fs::path(MORVANE_SOURCE_DIR) / "content/demo/series/1";

// Gives the union of the asset names in the named packages. A package that cannot be read or
// opened is reported as a failure and left out, so the run goes on and the caller also reports the
// pictures it finds nowhere else.
std::set<std::string> PackageAssets(const std::vector<std::string>& packages) {
    std::set<std::string> names;
    for (const auto& name : packages) {
        auto bytes = platform::ReadFile(kSeries / "packages" / (name + ".pkg"));
        std::string error;
        auto package = bytes ? platform::AssetPackage::Open(*bytes, &error) : nullptr;
        EXPECT_TRUE(package) << name << ": " << error;
        if (package) names.insert(package->Names().begin(), package->Names().end());
    }
    return names;
}

// Every picture a script names must be in the packages its episode downloads, or the reader
// shows an empty slot.
TEST(DemoContentTest, EveryPictureOfEveryScriptIsInItsEpisodesPackages) {
    auto series = nlohmann::json::parse(*platform::ReadFile(kSeries / "series.json"));
    int scripts = 0;
    for (const auto& season : series["seasons"]) {
        for (const auto& episode : season["episodes"]) {
            // Packages belong to the episode and not to a language, so one set serves both
            // scripts.
            const auto assets = PackageAssets(episode["packages"].get<std::vector<std::string>>());
            for (const char* lang : {"en", "fr"}) {
                const auto file = kSeries / "scripts" / episode["id"].get<std::string>() /
                                  (std::string(lang) + ".xml");
                pugi::xml_document doc;
                ASSERT_TRUE(doc.load_file(file.c_str())) << file;
                ++scripts;
                std::set<std::string> named;
                for (auto node : doc.select_nodes("//background/image | //entity/sprite | "
                                                  "//textes/*/background")) {
                    named.insert(node.node().text().get());
                }
                for (auto node : doc.select_nodes("//animations/*")) {
                    // An animation names a picture only when the last part of its path is image or
                    // sprite: "background,image" has a picture name in its value, while a path
                    // ending in ",opacity" is passed over.
                    std::string path = node.node().attribute("path").value();
                    if (path.ends_with(",image") || path.ends_with(",sprite")) {
                        named.insert(node.node().attribute("value").value());
                    }
                }
                for (const auto& name : named) {
                    // The lookup is exact, capitals included, and package entries carry the
                    // "assets/" prefix that scripts leave out.
                    EXPECT_TRUE(assets.count("assets/" + name)) << file << ": " << name;
                }
            }
        }
    }
    // Six episodes in two languages. Without the count, a series.json with no episodes would pass
    // with nothing checked.
    EXPECT_EQ(scripts, 12);
}

TEST(DemoContentTest, EveryScriptIsLintClean) {
    const fs::path lint = fs::path(MORVANE_BIN_DIR) / "morvane-lint";
    if (!fs::exists(lint)) GTEST_SKIP() << "morvane-lint is not built";
    for (const auto& folder : fs::directory_iterator(kSeries / "scripts")) {
        for (const auto& script : fs::directory_iterator(folder.path())) {
            const std::string command =
                lint.string() + " " + script.path().string() + " >/dev/null";
            EXPECT_EQ(std::system(command.c_str()), 0) << script.path();
        }
    }
}

// Every animation entry of the demo builds (its path names a picture of its own slot, a numeric
// property has its number), and the demo shows every kind of animation in one episode at least.
TEST(DemoContentTest, EveryAnimationOfEveryScriptBuilds) {
    platform::Loop::Main().Reset();
    std::set<std::string> propertiesOfOneEpisode;
    int entries = 0;
    for (const auto& folder : fs::directory_iterator(kSeries / "scripts")) {
        for (const auto& script : fs::directory_iterator(folder.path())) {
            const auto text = platform::ReadFile(script.path());
            ASSERT_TRUE(text);
            morvane::Episode episode;
            morvane::ScriptReader reader({});
            ASSERT_TRUE(reader.Read(*text, episode)) << script.path();
            std::set<std::string> properties;
            for (const auto& [id, passage] : episode.D_Passage) {
                if (passage.L_Animations.empty()) continue;
                platform::Stage stage(1080, 1920);
                platform::Element& slot = stage.canvas().CreateChild("Slot_" + id);
                platform::Element& content = slot.CreateChild("content");
                // The pictures are named "<entity> - <passage id>" under "content", so that the
                // paths of the entries have something in this slot to point at.
                content.CreateChild("background - " + id).Add<platform::Image>();
                for (const auto& entity : passage.L_Entities) {
                    content.CreateChild(entity.name + " - " + id).Add<platform::Image>();
                }
                auto& behaviour = slot.Add<morvane::Manager_Slot>();
                behaviour.SetSlotId(id);
                // Created after the slot is set up, so the lines reported below come from adding
                // the entries.
                platform::LogCapture log;
                for (const auto& a : passage.L_Animations) {
                    behaviour.AddAnimation(a);
                    ++entries;
                    // Drops what comes before the property. An entity's path has two parts there
                    // and the background's has one, so a comma is put in front to even them out:
                    // "background,position,x" becomes ",background,position,x", and the text after
                    // the second comma is "position,x".
                    const std::string path =
                        a.path.starts_with("background,") ? "," + a.path : a.path;
                    properties.insert(path.substr(path.find(',', path.find(',') + 1) + 1));
                }
                for (const auto& line : log.Lines()) {
                    ADD_FAILURE() << script.path() << ": " << line.text;
                }
                EXPECT_TRUE(behaviour.mySequence.Valid()) << script.path() << ": " << id;
            }
            const auto has = [&](const char* p) {
                return std::any_of(properties.begin(), properties.end(),
                                   [&](const std::string& q) { return q.starts_with(p); });
            };
            // The set belongs to one script, so the kinds must occur together and not be spread
            // over several episodes.
            if (has("position") && has("opacity") && has("rotation") && has("scale") &&
                (has("image") || has("sprite"))) {
                propertiesOfOneEpisode = properties;
            }
        }
    }
    EXPECT_GT(entries, 0);
    EXPECT_FALSE(propertiesOfOneEpisode.empty())
        << "no episode moves, fades, rotates, scales and swaps a picture";
    platform::Loop::Main().Reset();
}

}  // namespace
