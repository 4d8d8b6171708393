#include "platform/core/log.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/temp_dir.hpp"
#include "platform/core/files.hpp"
#include "platform/core/loop.hpp"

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

std::string Text(const std::filesystem::path& path) {
    return platform::ReadFile(path).value_or("");
}

// The reader logs a line a passage: buffered, the lines reach the file once a frame, at once
// when one is an error, and when the log is flushed (at exit).
TEST(Log, BufferedLinesReachTheFileAtFrameEndOnAnErrorAndOnFlush) {
    testing_support::TempDir dir;
    const auto file = dir.path() / "morvane.log";
    platform::Log::SetConsole(false);
    ASSERT_TRUE(platform::Log::OpenFile(file));
    platform::Log::SetBuffered(true);
    platform::Loop loop;

    platform::Log::Info("Slot id : a");
    platform::Log::Warning("Slot id : b");
    EXPECT_EQ(Text(file), "");
    loop.Frame(1.0 / 60);
    EXPECT_EQ(Text(file), "[info] Slot id : a\n[warning] Slot id : b\n");

    platform::Log::Info("before the error");
    platform::Log::Error("Passage id : x not found in this episode");
    EXPECT_EQ(Text(file), "[info] Slot id : a\n[warning] Slot id : b\n[info] before the error\n"
                          "[error] Passage id : x not found in this episode\n");

    platform::Log::Info("last");
    platform::Log::Flush();
    EXPECT_NE(Text(file).find("[info] last\n"), std::string::npos);

    // Unbuffered (the tools), every line is written as it comes.
    platform::Log::SetBuffered(false);
    platform::Log::Info("unbuffered");
    EXPECT_NE(Text(file).find("[info] unbuffered\n"), std::string::npos);
    platform::Log::OpenFile({});
    platform::Log::SetConsole(true);
}

}  // namespace
