#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/save_format.hpp"
#include "catalogue/user.hpp"
#include "common/run_program.hpp"
#include "common/temp_dir.hpp"
#include "platform/core/files.hpp"

using namespace morvane;
namespace fs = std::filesystem;
using testing_support::RunProgram;

TEST(SaveTool, BuildThenDumpGivesTheSameJsonInOrder) {
    testing_support::TempDir dir;
    const std::string fixture = std::string(MORVANE_FIXTURES_DIR) + "/codec/user.json";
    const std::string cmp = (dir.path() / "user.cmp").string();
    ASSERT_EQ(RunProgram("morvane-save", "build " + fixture + " " + cmp).status, 0);
    const auto dump = RunProgram("morvane-save", "dump " + cmp);
    ASSERT_EQ(dump.status, 0) << dump.out;
    const auto expected = nlohmann::ordered_json::parse(*platform::ReadFile(fixture));
    EXPECT_EQ(nlohmann::ordered_json::parse(dump.out), expected);  // ordered: order counts

    // The same file loads in the reader.
    User u;
    ASSERT_TRUE(SaveFormat::Load(*platform::ReadFile(cmp), u));
    std::vector<std::string> keys;
    // The expected order is z before a, so a map that sorted its keys would give a, z and fail
    // here.
    for (const auto& [key, e] : u.D_SerieInfo.at("s1").D_SeasonInfo.at("b").D_EpisodeInfo) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"z", "a"}));

    // A damaged stream: the message names the byte offset.
    std::string stream;
    ASSERT_TRUE(SaveFormat::Decompress(*platform::ReadFile(cmp), stream));
    stream[stream.find("SerieInfo") - 5] = 0x7F;  // the record kind of the first SerieInfo
    std::string file;
    // The byte is changed in the decompressed stream, which is then compressed again, so dump can
    // unpack the file and meets the damage only while reading records.
    ASSERT_TRUE(SaveFormat::Compress(stream, file));
    ASSERT_TRUE(platform::WriteFileAtomic(cmp, file));
    const auto bad = RunProgram("morvane-save", "dump " + cmp);
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.out.find("at byte"), std::string::npos) << bad.out;
}
