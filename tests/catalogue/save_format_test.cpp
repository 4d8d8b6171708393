#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/save_format.hpp"
#include "catalogue/user.hpp"
#include "platform/core/files.hpp"
#include "platform/core/log.hpp"
#include "sample_records.hpp"
#include "story/serie.hpp"
#include "story/variables.hpp"

using namespace morvane;
namespace fs = std::filesystem;

using namespace testing_support;
namespace {

TEST(SaveFormat, ProfileRoundTripKeepsEveryMemberAndOrder) {
    for (const auto& [seasons, episodes] : {std::pair{0, 0}, {1, 1}, {2, 3}, {3, 40}}) {
        const User u = SampleUser(seasons, episodes);
        std::string file, error;
        ASSERT_TRUE(SaveFormat::Compress(SaveFormat::Serialize(u), file, &error)) << error;
        User back;
        ASSERT_TRUE(SaveFormat::Load(file, back, &error)) << error;
        ExpectSame(u, back);
    }
}

TEST(SaveFormat, SeriesRoundTripKeepsSnapshotsAndOnlyTheSavedMembers) {
    const Serie s = SampleSerie();
    std::string file, error;
    ASSERT_TRUE(SaveFormat::Compress(SaveFormat::Serialize(s), file, &error));
    Serie back;
    ASSERT_TRUE(SaveFormat::Load(file, back, &error)) << error;
    ExpectSame(s, back);
    const Passage& p = back.D_Episode.at("e9").D_Passage.at("p0");
    EXPECT_EQ(p.idNext, "");
    EXPECT_EQ(p.slotHeight, 0);
    EXPECT_TRUE(p.L_SetVariable.empty());
    EXPECT_TRUE(back.D_Episode.at("e9").D_Global_Init.empty());
    EXPECT_FALSE(back.D_Episode.at("e9").D_Local_Current.at("s").valueString.has_value());
}

// A load inflates and decodes piece by piece: records longer than its window, another
// writer's layout and damaged files must come out exactly as from the whole stream.
TEST(SaveFormat, LoadingInPiecesMatchesTheWholeStream) {
    Serie big = SampleSerie();
    Episode& e = big.D_Episode.at("e5");
    const std::string longText(700 * 1024, 'w');  // past the read window, and shared below
    e.D_Global_Current.insert_or_assign("long", Var("long", longText));
    e.D_Passage.at("p0").D_Local.insert_or_assign("long", Var("long", longText));
    for (int p = 4; p < 3000; ++p) {
        Passage passage;
        passage.id = "p" + std::to_string(p);
        passage.D_Global.insert_or_assign("v", Var("v", p));
        e.D_Passage.insert_or_assign(passage.id, passage);
    }
    std::string stream = SaveFormat::Serialize(big), file, error;
    ASSERT_TRUE(SaveFormat::Compress(stream, file));
    Serie back;
    ASSERT_TRUE(SaveFormat::Load(file, back, &error)) << error;
    ExpectSame(big, back);

    // Another layout: an unreferenced string before the end takes the general reader.
    stream.insert(stream.size() - 1, std::string("\x06\xF0\xFF\xFF\x7F\x05spare", 11));
    std::string other;
    ASSERT_TRUE(SaveFormat::Compress(stream, other));
    Serie viaGraph;
    ASSERT_TRUE(SaveFormat::Load(other, viaGraph, &error)) << error;
    ExpectSame(big, viaGraph);

    // Cut anywhere, or followed by stray bytes: refused with the offset, the record untouched.
    std::vector<std::string> damaged;
    for (std::size_t n = 0; n < file.size(); n += file.size() / 37 + 1)
        damaged.push_back(file.substr(0, n));
    damaged.push_back(file + "x");
    for (const std::string& bad : damaged) {
        Serie kept("kept");
        error.clear();
        EXPECT_FALSE(SaveFormat::Load(bad, kept, &error)) << bad.size();
        EXPECT_NE(error.find("at byte"), std::string::npos) << bad.size() << ": " << error;
        EXPECT_EQ(kept.id, "kept");
        EXPECT_TRUE(kept.D_Episode.empty());
    }
}

// Our own layout is mapped directly; any other conforming form goes through the general
// reader. An unreferenced top-level object before the end is such a form: both must agree.
TEST(SaveFormat, OtherConformingLayoutsReadTheSame) {
    const auto withExtraObject = [](std::string stream) {
        std::string extra = "\x06\xF0\xFF\xFF\x7F\x05spare";  // a string, id 0x7FFFFFF0
        stream.insert(stream.size() - 1, extra);
        return stream;
    };
    const User u = SampleUser(2, 5);
    User viaGraph;
    std::string error;
    ASSERT_TRUE(
        SaveFormat::Deserialize(withExtraObject(SaveFormat::Serialize(u)), viaGraph, &error))
        << error;
    ExpectSame(u, viaGraph);
    const Serie s = SampleSerie();
    Serie serieViaGraph;
    ASSERT_TRUE(
        SaveFormat::Deserialize(withExtraObject(SaveFormat::Serialize(s)), serieViaGraph, &error))
        << error;
    ExpectSame(s, serieViaGraph);
}

TEST(SaveFormat, EveryTruncationOfAStreamIsRefused) {
    const std::string stream = SaveFormat::Serialize(SampleSerie());
    for (std::size_t n = 0; n < stream.size(); n += 13) {
        Serie s;
        std::string error;
        EXPECT_FALSE(SaveFormat::Deserialize(std::string_view(stream).substr(0, n), s, &error))
            << n;
        EXPECT_NE(error.find("at byte"), std::string::npos) << n << ": " << error;
    }
}

TEST(SaveFormat, RefusesAnotherRootAndDamage) {
    const std::string serie = SaveFormat::Serialize(SampleSerie());
    User u;
    std::string error;
    EXPECT_FALSE(SaveFormat::Deserialize(serie, u, &error));
    EXPECT_NE(error.find("not a User"), std::string::npos) << error;
    std::string cut = serie.substr(0, serie.size() / 2);
    Serie s;
    EXPECT_FALSE(SaveFormat::Deserialize(cut, s, &error));
    EXPECT_NE(error.find("at byte"), std::string::npos) << error;
}

}  // namespace
