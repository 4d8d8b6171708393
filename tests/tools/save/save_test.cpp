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
    for (const auto& [key, e] : u.D_SerieInfo.at("s1").D_SeasonInfo.at("b").D_EpisodeInfo) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"z", "a"}));

    // A damaged stream: the message names the byte offset.
    std::string stream;
    ASSERT_TRUE(SaveFormat::Decompress(*platform::ReadFile(cmp), stream));
    stream[stream.find("SerieInfo") - 5] = 0x7F;  // the record kind of the first SerieInfo
    std::string file;
    ASSERT_TRUE(SaveFormat::Compress(stream, file));
    ASSERT_TRUE(platform::WriteFileAtomic(cmp, file));
    const auto bad = RunProgram("morvane-save", "dump " + cmp);
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.out.find("at byte"), std::string::npos) << bad.out;
}

// `build` wrapped integers outside 32 bits (a ticket of 2147483648 was saved as -2147483648)
// and a null list entry gave the JSON library's own error: each is refused, naming the member.
TEST(SaveTool, BuildRefusesValuesOutsideTheirTypeNamingTheMember) {
    testing_support::TempDir dir;
    const auto fixture = nlohmann::ordered_json::parse(
        *platform::ReadFile(std::string(MORVANE_FIXTURES_DIR) + "/codec/user.json"));
    struct Case {
        const char* pointer;
        nlohmann::ordered_json value;
        const char* expected;
    } cases[] = {
        {"/User/ticket", 2147483648LL, "\"User.ticket\" is outside the 32-bit range: 2147483648"},
        {"/User/gameTime", -2147483649LL, "\"User.gameTime\" is outside the 32-bit range"},
        {"/User/D_SerieInfo/s1/numberOfSeason", 1.5,
         "\"User.D_SerieInfo[\"s1\"].numberOfSeason\" is not an integer"},
        {"/User/D_SerieInfo/s1/L_Tags/1", nullptr,
         "\"User.D_SerieInfo[\"s1\"].L_Tags[1]\" is null: a list holds strings only"},
        {"/User/D_SerieInfo/s1/D_SeasonInfo/b/D_EpisodeInfo/z/state", "Opened",
         "\"User.D_SerieInfo[\"s1\"].D_SeasonInfo[\"b\"].D_EpisodeInfo[\"z\"].state\" is not a "
         "value of its enumeration"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pointer);
        auto j = fixture;
        j[nlohmann::ordered_json::json_pointer(c.pointer)] = c.value;
        const fs::path in = dir.path() / "in.json", out = dir.path() / "out.cmp";
        ASSERT_TRUE(platform::WriteFileAtomic(in, j.dump()));
        const auto r = RunProgram("morvane-save", "build " + in.string() + " " + out.string());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(out));
    }
    // The largest values that fit are kept exactly.
    auto j = fixture;
    j["User"]["ticket"] = 2147483647;
    j["User"]["gameTime"] = -2147483648LL;
    const fs::path in = dir.path() / "edge.json", out = dir.path() / "edge.cmp";
    ASSERT_TRUE(platform::WriteFileAtomic(in, j.dump()));
    ASSERT_EQ(RunProgram("morvane-save", "build " + in.string() + " " + out.string()).status, 0);
    User u;
    ASSERT_TRUE(SaveFormat::Load(*platform::ReadFile(out), u));
    EXPECT_EQ(u.ticket, 2147483647);
    EXPECT_EQ(u.gameTime, -2147483647 - 1);
}
