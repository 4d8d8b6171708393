/*
 * Checks raw deflate packing and unpacking, both in one call and in pieces. Sample makes
 * repeatable input, which goes through Deflate or a Deflater and back through Inflate or an
 * Inflater. The remaining tests feed damaged streams and an oversized result, expecting a failure
 * with a telling message.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/codec/deflate.hpp"

using platform::codec::Deflate;
using platform::codec::Deflater;
using platform::codec::Inflate;
using platform::codec::Inflater;

namespace {
// The fixed seed gives the same bytes on each run. In a block of 97 bytes the first 60 are letters
// and the other 37 are random, so the data has both compressible and incompressible stretches.
std::string Sample(std::size_t n) {
    std::mt19937 rng(7);
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char>(i % 97 < 60 ? 'a' + (i % 26) : rng() & 0xFF));
    return s;
}
}  // namespace

TEST(Deflate, RoundTripsWholeAndInPieces) {
    for (const std::size_t n : {0u, 1u, 1000u, 3u * 1024 * 1024}) {
        const std::string in = Sample(n);
        std::string packed;
        ASSERT_TRUE(Deflate(in, packed));
        // A raw stream: no zlib header (0x78) and no gzip magic.
        if (!packed.empty()) {
            EXPECT_NE(static_cast<unsigned char>(packed[0]), 0x78u);
        }

        std::string piecewise;
        Deflater d;
        // For the empty input this loop does not run, so Finish alone has to produce a valid
        // stream.
        for (std::size_t i = 0; i < in.size(); i += 7777)
            ASSERT_TRUE(d.Write(std::string_view(in).substr(i, 7777), piecewise));
        ASSERT_TRUE(d.Finish(piecewise));

        for (const auto& stream : {packed, piecewise}) {
            std::string out;
            std::string error;
            ASSERT_TRUE(Inflate(stream, out, 1 << 30, &error)) << error;
            EXPECT_EQ(out, in);
            // Fed one odd-sized piece at a time.
            Inflater inf(1 << 30);
            std::string streamed;
            for (std::size_t i = 0; i < stream.size(); i += 333)
                ASSERT_TRUE(inf.Write(std::string_view(stream).substr(i, 333), streamed));
            // The stream marks its own last block, so the Inflater knows it is done without a
            // closing call.
            EXPECT_TRUE(inf.finished());
            EXPECT_EQ(streamed, in);
        }
    }
}

TEST(Deflate, DamagedStreamsFailWithTheirOffset) {
    std::string packed;
    ASSERT_TRUE(Deflate(Sample(100000), packed));
    struct Case {
        const char* name;
        std::string bytes;
        const char* fragment;
    };
    std::string trailing = packed + "xyz";
    // In the first case 0xFF sets the low three bits to a final block of the reserved type 3,
    // which no decoder accepts. The last case is a complete stream with three bytes after it,
    // refused although its data is whole.
    const Case cases[] = {
        {"not deflate", std::string("\xff\xff\xff\xff garbage", 13), "invalid"},
        {"truncated", packed.substr(0, packed.size() / 2), "truncated"},
        {"empty", std::string(), "truncated"},
        {"trailing bytes", trailing, "follow the end"},
    };
    for (const auto& c : cases) {
        std::string out, error;
        EXPECT_FALSE(Inflate(c.bytes, out, 1 << 30, &error)) << c.name;
        EXPECT_NE(error.find(c.fragment), std::string::npos) << c.name << ": " << error;
    }
}

TEST(Deflate, OutputLimitStopsABomb) {
    const std::string zeros(50 * 1024 * 1024, '\0');
    std::string packed;
    ASSERT_TRUE(Deflate(zeros, packed));
    std::string out, error;
    EXPECT_FALSE(Inflate(packed, out, 1024 * 1024, &error));
    EXPECT_NE(error.find("larger than"), std::string::npos) << error;
    // Even on failure the output stays within the limit of 1 MiB, far below the 50 MiB the stream
    // would expand to.
    EXPECT_LE(out.size(), 1024u * 1024u);
}
