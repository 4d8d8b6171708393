/*
 * Tests the packer that turns a folder of pictures into one package file, both through
 * BuildPackage and through the built morvane-pack. Packages are read back with AssetPackage, so
 * writer and reader are checked against each other. The refusal tests also look at what is left on
 * disk afterwards. The last test compares the committed demo packages with their art folders.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "common/temp_dir.hpp"
#include "package_builder.hpp"
#include "platform/assets/asset_package.hpp"
#include "platform/core/files.hpp"

namespace {

namespace fs = std::filesystem;

// The temporary stream is closed at the end of the statement, so the bytes are on file before the
// next line runs. Binary mode and std::string keep zero bytes and line ends as they are.
void Write(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

TEST(PackTest, PackageRoundTripsEveryPictureUnderItsLowerCaseName) {
    testing_support::TempDir dir;
    const fs::path pictures = dir.path() / "pictures";
    fs::create_directories(pictures / "nested");
    // The explicit length keeps what follows the embedded zero: twelve characters are spelled out,
    // and the literal's own terminator makes thirteen.
    Write(pictures / "Harbour_Night.PNG", std::string("\x89PNG night\0\x01", 13));
    Write(pictures / "maelle.png", "maelle bytes");
    // More than 65,536 bytes, so a size kept in 16 bits could not hold it.
    Write(pictures / "bubble.jpg", std::string(70000, 'b'));
    Write(pictures / "notes.txt", "not a picture");

    morvane::tools::PackResult result;
    std::string error;
    ASSERT_TRUE(morvane::tools::BuildPackage(pictures, dir.path() / "out.pkg", &result, &error)) << error;
    // Asset names lose their extension and capitals and come out sorted. Subfolders and files that
    // are not pictures are listed as skipped and do not fail the build.
    EXPECT_EQ(result.assets,
              (std::vector<std::string>{"assets/bubble", "assets/harbour_night", "assets/maelle"}));
    EXPECT_EQ(result.skipped, (std::vector<std::string>{"nested", "notes.txt"}));

    auto bytes = platform::ReadFile(dir.path() / "out.pkg");
    ASSERT_TRUE(bytes);
    auto package = platform::AssetPackage::Open(*bytes, &error);
    ASSERT_TRUE(package) << error;
    EXPECT_EQ(package->Names(), result.assets);
    EXPECT_EQ(package->ReadAsset("assets/harbour_night", &error),
              std::string("\x89PNG night\0\x01", 13));
    EXPECT_EQ(package->ReadAsset("assets/bubble", &error), std::string(70000, 'b'));
    // Lower-casing happens when packing; the lookup itself is exact.
    EXPECT_FALSE(package->ReadAsset("assets/Harbour_Night", &error));

    // The same pictures give the same bytes, so committed packages only change with their art.
    ASSERT_TRUE(morvane::tools::BuildPackage(pictures, dir.path() / "again.pkg", &result, &error));
    EXPECT_EQ(platform::ReadFile(dir.path() / "again.pkg"), bytes);
}

TEST(PackTest, NamesThatCollideOnceLowerCasedAreRefused) {
    // The extension plays no part in the asset name, so sea.png and SEA.jpg both become
    // assets/sea.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Hero.png", "hero.png"}, {"sea.png", "SEA.jpg"}, {"a.png", "A.PNG"}};
    for (const auto& [first, second] : cases) {
        testing_support::TempDir dir;
        const fs::path pictures = dir.path() / "pictures";
        fs::create_directories(pictures);
        Write(pictures / first, "1");
        Write(pictures / second, "2");
        // An earlier package is already in place, to show that a refused build leaves it
        // untouched.
        Write(dir.path() / "out.pkg", "old package");
        morvane::tools::PackResult result;
        std::string error;
        EXPECT_FALSE(morvane::tools::BuildPackage(pictures, dir.path() / "out.pkg", &result, &error))
            << first;
        EXPECT_NE(error.find("would both be assets/"), std::string::npos) << error;
        EXPECT_EQ(platform::ReadFile(dir.path() / "out.pkg"), "old package") << first;
    }
}

TEST(PackTest, CommandLineReportsSuccessAndRefusal) {
    testing_support::TempDir dir;
    const fs::path pictures = dir.path() / "pictures";
    fs::create_directories(pictures);
    Write(pictures / "one.png", "1");
    const std::string tool = std::string(MORVANE_BIN_DIR) + "/morvane-pack ";
    EXPECT_EQ(std::system(
                  (tool + pictures.string() + " " + (dir.path() / "a.pkg").string() + " >/dev/null")
                      .c_str()),
              0);
    EXPECT_TRUE(fs::exists(dir.path() / "a.pkg"));
    // ONE.jpg now collides with one.png from the successful run above, so the same folder is
    // refused, and no b.pkg may be left behind.
    Write(pictures / "ONE.jpg", "2");
    EXPECT_NE(std::system((tool + pictures.string() + " " + (dir.path() / "b.pkg").string() +
                           " 2>/dev/null")
                              .c_str()),
              0);
    EXPECT_FALSE(fs::exists(dir.path() / "b.pkg"));
    EXPECT_NE(std::system((tool + (dir.path() / "none").string() + " " +
                           (dir.path() / "c.pkg").string() + " 2>/dev/null")
                              .c_str()),
              0);
}

TEST(PackTest, DemoPackagesMatchTheirPictures) {
    // The committed packages of the demo must hold exactly the pictures of their art folders.
    const fs::path series = fs::path(MORVANE_SOURCE_DIR) / "content/demo/series/1";
    ASSERT_TRUE(fs::is_directory(series / "art"));
    int checked = 0;
    for (const auto& art : fs::directory_iterator(series / "art")) {
        if (!art.is_directory()) continue;
        const auto bytes =
            platform::ReadFile(series / "packages" / (art.path().filename().string() + ".pkg"));
        ASSERT_TRUE(bytes) << art.path();
        std::string error;
        auto package = platform::AssetPackage::Open(*bytes, &error);
        ASSERT_TRUE(package) << error;
        std::vector<std::string> expected;
        for (const auto& picture : fs::directory_iterator(art.path())) {
            // The packer's own functions decide what counts as a picture and what it is called, so
            // the expected list follows its rules.
            if (morvane::tools::IsPictureFile(picture.path())) {
                expected.push_back(morvane::tools::AssetName(picture.path()));
                EXPECT_EQ(package->ReadAsset(expected.back(), &error),
                          platform::ReadFile(picture.path()))
                    << picture.path() << ": rebuild with content/demo/build.sh";
            }
        }
        // A directory is listed in no particular order, while the names in a package are sorted.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(package->Names(), expected) << art.path();
        ++checked;
    }
    // An art folder without subfolders would otherwise pass with nothing compared.
    EXPECT_GT(checked, 0);
}

}  // namespace
