#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "platform/assets/asset_package.hpp"
#include "platform/core/files.hpp"

namespace {

namespace fs = std::filesystem;
const fs::path kSeries = fs::path(MORVANE_SOURCE_DIR) / "content/demo/series/1";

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
                    std::string path = node.node().attribute("path").value();
                    if (path.ends_with(",image") || path.ends_with(",sprite")) {
                        named.insert(node.node().attribute("value").value());
                    }
                }
                for (const auto& name : named) {
                    EXPECT_TRUE(assets.count("assets/" + name)) << file << ": " << name;
                }
            }
        }
    }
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

}  // namespace
