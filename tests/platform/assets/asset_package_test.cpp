/*
 * Builds small zip archives in memory and checks what AssetPackage makes of them: names in archive
 * order, asset bytes, decoded pictures, and readable errors for bad input. MakeZip supplies the
 * archives, and a test can bend the returned string before passing it to Open. Errors come back
 * through one string that is reused between calls, so its text is compared right after the call
 * that sets it. The last test also depends on a list of live packages kept for the whole process.
 */
#include <gtest/gtest.h>

#include <zip.h>

#include <map>

#include "platform/assets/asset_package.hpp"
#include "platform/core/files.hpp"

namespace {

using platform::AssetPackage;

// A zip archive built in memory with libzip, entries in the given order.
std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& entries,
                    zip_int32_t method = ZIP_CM_STORE) {
    zip_error_t error;
    zip_error_init(&error);
    // An empty growable buffer serves as the archive's storage, so no temporary file is needed.
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* zip = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    // Closing the archive gives up its reference to the source. This extra one keeps the finished
    // bytes readable afterwards, and the zip_source_free below releases it.
    zip_source_keep(buffer);
    for (const auto& [name, bytes] : entries) {
        // With 0 as the last argument libzip neither copies nor frees the bytes. It reads them
        // during zip_close, so entries must stay alive until then.
        zip_source_t* data = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
        const auto index = zip_file_add(zip, name.c_str(), data, 0);
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), method, 0);
    }
    // Compression and writing happen here; before this call the buffer holds no archive to read
    // back.
    zip_close(zip);
    zip_stat_t stat;
    zip_source_stat(buffer, &stat);
    std::string out(stat.size, '\0');
    zip_source_open(buffer);
    zip_source_read(buffer, out.data(), out.size());
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return out;
}

TEST(AssetPackageTest, ListsAndReadsAssetsFromMemory) {
    const std::string big(100000, 'x');
    std::string error;
    auto package = AssetPackage::Open(
        MakeZip({{"assets/sea", "sea bytes"}, {"assets/", ""}, {"assets/big", big}},
                ZIP_CM_DEFLATE),
        &error);
    ASSERT_TRUE(package) << error;
    // The entry "assets/" is a directory and is not listed. The other two keep archive order,
    // which is not alphabetical here.
    EXPECT_EQ(package->Names(), (std::vector<std::string>{"assets/sea", "assets/big"}));
    EXPECT_TRUE(package->Contains("assets/big"));
    EXPECT_EQ(package->ReadAsset("assets/sea", &error), "sea bytes");
    EXPECT_EQ(package->ReadAsset("assets/big", &error), big);
    EXPECT_FALSE(package->ReadAsset("assets/moon", &error));
    EXPECT_EQ(error, "asset assets/moon: not in the package");
}

TEST(AssetPackageTest, LoadsPicturesByName) {
    // A picture of the demo series (16 x 10) and an asset that is not a picture.
    std::string error;
    auto png = platform::ReadFile(std::string(MORVANE_SOURCE_DIR) +
                                  "/content/demo/series/1/art/common/gull.png");
    ASSERT_TRUE(png);
    auto package =
        AssetPackage::Open(MakeZip({{"assets/gull", *png}, {"assets/text", "hello"}}), &error);
    ASSERT_TRUE(package) << error;
    auto picture = package->LoadPicture("assets/gull", &error);
    ASSERT_TRUE(picture) << error;
    EXPECT_EQ(picture->name, "assets/gull");
    EXPECT_EQ(picture->width, 16);
    EXPECT_EQ(picture->height, 10);
    // Four bytes per pixel: 16 * 10 * 4 = 640.
    EXPECT_EQ(picture->pixels.size(), 16u * 10u * 4u);
    EXPECT_FALSE(package->LoadPicture("assets/text", &error));
    // rfind with position 0 matches only at the start, so this is a prefix test; the rest of the
    // message is left open.
    EXPECT_EQ(error.rfind("asset assets/text: ", 0), 0u) << error;
    EXPECT_FALSE(package->LoadPicture("assets/none", &error));
}

TEST(AssetPackageTest, DamagedPackagesAreClearErrors) {
    const std::string good = MakeZip({{"assets/a", std::string(4000, 'a')}, {"assets/b", "bbbb"}});
    std::map<std::string, std::string> broken = {
        {"empty", ""},
        {"not an archive", "these are not the bytes of a zip archive at all"},
        {"cut in half", good.substr(0, good.size() / 2)},
        {"last byte missing", good.substr(0, good.size() - 1)},
    };
    for (const auto& [what, bytes] : broken) {
        std::string error;
        EXPECT_FALSE(AssetPackage::Open(bytes, &error)) << what;
        EXPECT_EQ(error.rfind("asset package", 0), 0u) << what << ": " << error;
    }

    // A flipped byte inside an asset's data opens but fails its checksum when read.
    std::string flipped = good;
    // Entries are stored uncompressed by default, so the 4000 letters appear literally in the
    // archive. A run of 100 cannot match the name "assets/a", and offset 50 therefore lands inside
    // the data, leaving the zip structure intact.
    const auto at = flipped.find(std::string(100, 'a'));
    ASSERT_NE(at, std::string::npos);
    flipped[at + 50] = 'z';
    std::string error;
    auto package = AssetPackage::Open(flipped, &error);
    ASSERT_TRUE(package) << error;
    EXPECT_FALSE(package->ReadAsset("assets/a", &error));
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    // Damage is confined to one asset: its neighbour still reads after the failure.
    EXPECT_EQ(package->ReadAsset("assets/b", &error), "bbbb");
}

TEST(AssetPackageTest, UnloadAllEmptiesEveryLivePackage) {
    std::string error;
    auto first = AssetPackage::Open(MakeZip({{"assets/a", "1"}}), &error);
    auto second = AssetPackage::Open(MakeZip({{"assets/b", "2"}}), &error);
    ASSERT_TRUE(first && second);
    // The count covers the process, so a package left alive elsewhere would break these numbers.
    EXPECT_EQ(AssetPackage::LoadedCount(), 2u);
    second.reset();  // a destroyed package leaves the process list
    EXPECT_EQ(AssetPackage::LoadedCount(), 1u);
    AssetPackage::UnloadAll();
    EXPECT_EQ(AssetPackage::LoadedCount(), 0u);
    // The object outlives its contents: calls on it still work, but give an empty list or an
    // error.
    EXPECT_FALSE(first->IsLoaded());
    EXPECT_TRUE(first->Names().empty());
    EXPECT_FALSE(first->ReadAsset("assets/a", &error));
    EXPECT_EQ(error, "asset assets/a: the package is unloaded");
}

}  // namespace
