// The asset index as packages arrive: in arrival order, whatever their numbers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/assets/asset_package.hpp"
#include "platform/core/log.hpp"
#include "session/episode_loading.hpp"
#include "story/manager_episode.hpp"

namespace {

namespace fs = std::filesystem;

// Reads a whole fixture package in binary mode, so that no byte is translated on the way. A file
// that cannot be opened gives an empty string here, and shows up only in the checks after loading.
std::string Bytes(const std::string& name) {
    std::ifstream in(fs::path(MORVANE_FIXTURES_DIR) / "loading/series/5/packages" / name,
                     std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(EpisodeLoading, TheAssetIndexKeepsTheHolderThatArrivedFirst) {
    // a.pkg and d.pkg list the same assets; b.pkg others. Packages numbered 0 (a), 1 (b), 2 (d).
    const std::vector<std::string> packages = {"a.pkg", "b.pkg", "d.pkg"};
    struct Case {
        std::vector<int> arrival;
        int bubbleHolder;
    };
    // The holder is a or d, whichever comes earlier in the arrival list: {1, 2, 0} brings d before
    // a, so the bubble belongs to 2, while {1, 0, 2} gives 0.
    const Case cases[] = {{{0, 1, 2}, 0}, {{2, 1, 0}, 2}, {{1, 2, 0}, 2}, {{1, 0, 2}, 0}};
    for (const auto& c : cases) {
        morvane::Manager_Episode episode;
        morvane::EpisodeLoading loading(episode);
        // The count and the slots must be in place before the first arrival: the progress is
        // divided by the count, and package n is expected in slot n.
        loading.numberOfAssetPackage = static_cast<int>(packages.size());
        episode.loadedAssetPackage.resize(packages.size());
        for (int n : c.arrival) {
            loading.Callback_LoadedAssetPackage(Bytes(packages[static_cast<std::size_t>(n)]), n);
            // The same package again (an answer delivered twice) changes nothing.
            loading.Callback_LoadedAssetPackage(Bytes(packages[static_cast<std::size_t>(n)]), n);
        }
        // Three, though the callback ran six times: a repeated package is not counted.
        EXPECT_EQ(loading.numberOfAssetPackageCurrentlyLoaded, 3);
        EXPECT_EQ(episode.D_Assets.at("assets/bubble"), c.bubbleHolder);
        for (std::size_t k = 0; k < packages.size(); ++k) {
            ASSERT_TRUE(episode.loadedAssetPackage[k]) << k;
            EXPECT_TRUE(episode.loadedAssetPackage[k]->IsLoaded());
        }
        // 0.25 + 3 x 0.5 / 3.
        EXPECT_FLOAT_EQ(loading.totalFillAmount, 0.75f);
        platform::LogCapture log;
        loading.DEV_ShowAssets();
        EXPECT_TRUE(log.Has(platform::LogLevel::Info,
                            "Asset : assets/bubble in AB " + std::to_string(c.bubbleHolder)));
        EXPECT_EQ(log.Lines().size(), episode.D_Assets.size());
        // Unloads this row's packages, since the next row loads the same files into a new episode.
        platform::AssetPackage::UnloadAll();
    }
}

}  // namespace
