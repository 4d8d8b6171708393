/*
 * Checks two plain text functions against tables of examples: one turns a host, a port and a
 * picture name into a picture address, the other decides whether typed text is a bare host.
 */
#include "session/preview_address.hpp"

#include <gtest/gtest.h>

namespace {
using morvane::IsPreviewHost;
using morvane::PreviewPictureAddress;

TEST(PreviewAddress_, APictureNameStaysOnePathSegmentWithItsCapitals) {
    struct Case {
        const char* name;
        const char* address;
    } cases[] = {
        {"Hall_Day", "http://10.0.0.5:2568/Hall_Day"},
        {"Hero Smile.png", "http://10.0.0.5:2568/Hero%20Smile.png"},
        {"../../etc/passwd", "http://10.0.0.5:2568/..%2F..%2Fetc%2Fpasswd"},
        {"a?x=1#top", "http://10.0.0.5:2568/a%3Fx%3D1%23top"},
        {"@evil.example/x", "http://10.0.0.5:2568/%40evil.example%2Fx"},
        {"%2e%2e", "http://10.0.0.5:2568/%252e%252e"},
        {"back\\slash", "http://10.0.0.5:2568/back%5Cslash"},
        {"Été", "http://10.0.0.5:2568/%C3%89t%C3%A9"},
        {"", "http://10.0.0.5:2568/"},
    };
    // The name is encoded exactly once, byte by byte in UTF-8, so a percent sign already in it is
    // encoded too: %2e becomes %252e, and É becomes %C3%89.
    for (const auto& c : cases) {
        EXPECT_EQ(PreviewPictureAddress("10.0.0.5", 2568, c.name), c.address) << c.name;
    }
}

TEST(PreviewAddress_, OnlyAHostIsTakenFromTheAddressPanel) {
    struct Case {
        const char* text;
        bool host;
    } cases[] = {
        {"127.0.0.1", true},  {"author-laptop.local", true},
        {"[::1]", true},      {"[fe80::1]", true},
        {"", false},          {"host:2567", false},
        {"host/path", false}, {"user@host", false},
        {"host?x", false},    {"two words", false},
        {"[::1", false},      {"[]", false},
        {"ws://host", false}, {"host\n", false},
    };
    // A colon passes inside a closed pair of brackets but not outside one: [::1] is a host,
    // host:2567 is not.
    for (const auto& c : cases) EXPECT_EQ(IsPreviewHost(c.text), c.host) << c.text;
}

}  // namespace
