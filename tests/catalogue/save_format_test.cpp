#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/save_format.hpp"
#include "catalogue/user.hpp"
#include "platform/codec/deflate.hpp"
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

// Hand-made variants of a profile: the list of tags of its one series ("x", "y") and its map
// of series (keys "k1", "k2") rewritten in other forms the format allows, each read through
// the one-pass reader (the file) and through the general one (the stream with one more
// unreferenced object).
struct Variant {
    std::string stream;
    std::string WithExtraObject() const {
        std::string s = stream;
        s.insert(s.size() - 1, std::string("\x06\xF0\xFF\xFF\x7F\x05spare", 11));
        return s;
    }
};

std::string Le32(std::int32_t v) {
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}

Variant TwoSeriesProfile() {
    User u("fr");
    u.D_SerieInfo.insert_or_assign("k1", SerieInfo("a", "", "", 0, "", "", {"x", "y"}));
    u.D_SerieInfo.insert_or_assign("k2", SerieInfo("b", "", "", 0, "", "", {}));
    return {SaveFormat::Serialize(u)};
}

// Replaces the tags' item array (capacity 4: "x", "y", a run of two nulls) and their count.
Variant WithTags(std::int32_t capacity, const std::string& items, std::int32_t size) {
    Variant v = TwoSeriesProfile();
    std::string& s = v.stream;
    const std::size_t x = s.find(std::string("\x01x", 2));
    const std::size_t array = x - 5 - 9;  // the array record, then the string record of "x"
    EXPECT_EQ(s[array], 17);              // ArraySingleString
    const std::size_t end = s.find(std::string("\x0D\x02", 2), x) + 2;
    s.replace(end, 4, Le32(size));
    std::string header = s.substr(array, 5) + Le32(capacity);
    s.replace(array, end - array, header + items);
    return v;
}

std::string Str(std::int32_t id, const std::string& text) {
    return "\x06" + Le32(id) + std::string(1, static_cast<char>(text.size())) + text;
}

std::vector<std::string> TagsOf(const User& u) {
    return u.D_SerieInfo.at("k1").L_Tags;
}

// One declared capacity of 2^31 - 1 filled by one run of nulls made the loader add an entry
// per declared null before reading the list's count (15.5 GB, then an abort).
TEST(SaveFormat, NullRunFillingAHugeListCapacityAddedAnEntryPerNull) {
    const std::string xy = Str(100, "x") + Str(101, "y");
    const std::string hugeRun = "\x0E" + Le32(0x7FFFFFFF - 2);
    struct Case {
        const char* what;
        Variant v;
        bool loads;
        std::vector<std::string> tags;
    } cases[] = {
        {"huge capacity, two counted", WithTags(0x7FFFFFFF, xy + hugeRun, 2), true, {"x", "y"}},
        {"huge capacity, all counted", WithTags(0x7FFFFFFF, xy + hugeRun, 0x7FFFFFFF), false, {}},
        {"a null inside keeps its place",
         WithTags(4, Str(100, "x") + "\x0A" + Str(101, "y") + "\x0D\x01", 3),
         true,
         {"x", "", "y"}},
        {"count past the entries", WithTags(4, xy + "\x0D\x02", 5), false, {}},
    };
    for (const auto& c : cases) {
        for (const bool general : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (general ? ", general reader" : ", one pass"));
            std::string file, error;
            ASSERT_TRUE(SaveFormat::Compress(general ? c.v.WithExtraObject() : c.v.stream, file));
            User u;
            EXPECT_EQ(SaveFormat::Load(file, u, &error), c.loads) << error;
            if (c.loads)
                EXPECT_EQ(TagsOf(u), c.tags);
            else
                EXPECT_NE(error.find("at byte"), std::string::npos) << error;
        }
    }
}

// A map holding the same key twice was read with the last value winning; the reference
// runtime refuses such a file, and so do we. A map declaring 2^31 - 1 pairs made room for
// all of them before reading one.
TEST(SaveFormat, MapWithAKeyTwiceOrAHugeDeclaredLengthIsRefused) {
    Variant twice = TwoSeriesProfile();
    const std::size_t k2 = twice.stream.find(std::string("\x02k2", 3));
    ASSERT_NE(k2, std::string::npos);
    twice.stream[k2 + 2] = '1';
    Variant huge = TwoSeriesProfile();
    // The series map's pair array: BinaryArray, id, Single, rank 1, length 2.
    const std::string length2 = std::string("\x00\x01\x00\x00\x00\x02\x00\x00\x00", 9);
    const std::size_t at = huge.stream.find(length2);
    ASSERT_NE(at, std::string::npos);
    huge.stream.replace(at + 5, 4, Le32(0x7FFFFFFF));
    for (const auto& [what, v] : {std::pair{"key twice", twice}, {"huge length", huge}}) {
        for (const bool general : {false, true}) {
            SCOPED_TRACE(std::string(what) + (general ? ", general reader" : ", one pass"));
            std::string file, error;
            ASSERT_TRUE(SaveFormat::Compress(general ? v.WithExtraObject() : v.stream, file));
            User u;
            u.language = "kept";
            EXPECT_FALSE(SaveFormat::Load(file, u, &error));
            EXPECT_NE(error.find("at byte"), std::string::npos) << error;
            EXPECT_EQ(u.language, "kept");
        }
    }
    std::string error;
    User u;
    SaveFormat::Deserialize(twice.WithExtraObject(), u, &error);
    EXPECT_NE(error.find("the key \"k1\" appears twice"), std::string::npos) << error;
}

// A 200 MB random file was refused at its first fault only after being inflated whole into
// 1.2 GB, and a DEFLATE bomb used 1 GB: damaged compressed data and a stream already wrong in
// its first mebibyte are refused before the rest is inflated, and nothing inflates past the
// cap.
TEST(SaveFormat, HostileFilesAreRefusedBeforeTheWholeIsInflated) {
    const auto deflated = [](const std::string& head, std::size_t zeros) {
        platform::codec::Deflater d;
        std::string file;
        EXPECT_TRUE(d.Write(head, file));
        const std::string block(1 << 20, '\0');
        for (std::size_t done = 0; done < zeros; done += block.size())
            EXPECT_TRUE(d.Write(std::string_view(block).substr(0, zeros - done), file));
        EXPECT_TRUE(d.Finish(file));
        return file;
    };
    std::string random(4 << 20, '\0');
    std::uint32_t x = 12345;
    for (char& c : random) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    // Our stream header, then a string declaring more bytes than the cap, all zeros.
    const std::string longString =
        std::string("\x00\x01\x00\x00\x00\xFF\xFF\xFF\xFF\x01\x00\x00\x00\x00\x00\x00\x00", 17) +
        "\x06" + Le32(1) + "\x80\x80\x80\xA0\x01";  // 320 MiB
    struct Case {
        const char* what;
        std::string file;
        const char* expected;
    } cases[] = {
        {"random bytes", random, "of the compressed data"},
        {"zeros past the cap", deflated("", SaveFormat::kMaxInflated + 4096),
         "at byte 9: unsupported format version 0.0 (of the inflated stream)"},
        {"a string longer than the cap", deflated(longString, SaveFormat::kMaxInflated),
         "inflated data larger than 268435456 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        User u;
        std::string error;
        EXPECT_FALSE(SaveFormat::Load(c.file, u, &error));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

}  // namespace
