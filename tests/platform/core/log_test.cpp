#include "platform/core/log.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/temp_dir.hpp"
#include "platform/core/files.hpp"

namespace {

using platform::EscapeControls;
using platform::Log;

TEST(Log, EscapeControlsLeavesTextAndEscapesEveryControl) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain text, \"quoted\" and\ttabbed", "plain text, \"quoted\" and\ttabbed"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x96", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x96"},
        {"a\nb\r\nc", "a\\nb\\r\\nc"},
        {std::string("nul\0bell\a esc\x1b[2J del\x7f", 22), "nul\\x00bell\\x07 esc\\x1b[2J del\\x7f"},
        {"c1 \xc2\x9b" "31m and \xc2\x85", "c1 \\u009b31m and \\u0085"},
        {"\xc2\xa0 kept", "\xc2\xa0 kept"},
        {"lone \x9b, cut \xe2\x82", "lone \\x9b, cut \\xe2\\x82"},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeControls(c.in), c.out) << c.in;
}

// A campaign address holding a newline was written as a line of its own, "[error] …", and a
// server answer reached the terminal as raw control sequences.
TEST(Log, ForgedLineInAMessageStaysOnItsOwnLine) {
    testing_support::TempDir dir;
    const auto file = dir.path() / "morvane.log";
    ASSERT_TRUE(Log::OpenFile(file));
    platform::LogCapture capture;
    const std::string forged = "Open URL https://x.example/\n[error] forged line\x1b]0;title\x07";
    Log::Info(forged);
    Log::Error("Request Finished with Error! timed out\n");
    Log::OpenFile({});
    EXPECT_EQ(platform::ReadFile(file).value_or(""),
              "[info] Open URL https://x.example/\\n[error] forged line\\x1b]0;title\\x07\n"
              "[error] Request Finished with Error! timed out\n");
    EXPECT_TRUE(capture.Has(platform::LogLevel::Info, forged)) << "captures keep the text";
    EXPECT_TRUE(capture.Has(platform::LogLevel::Error, "Request Finished with Error! timed out\n"));
}

}  // namespace
