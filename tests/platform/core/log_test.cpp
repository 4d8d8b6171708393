#include "platform/core/log.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/temp_dir.hpp"
#include "platform/core/files.hpp"
#include "platform/core/loop.hpp"

namespace {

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
