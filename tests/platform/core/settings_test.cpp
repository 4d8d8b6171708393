/*
 * Checks how settings are layered and how the device language is chosen. JSON text, the
 * environment and single assignments each overwrite what was set before, so the last one applied
 * wins, and input that cannot be used makes the call return false. The language test works on the
 * shared Settings object, because Language takes no arguments.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/core/device.hpp"
#include "platform/core/settings.hpp"

using platform::Settings;

TEST(Settings, FileThenEnvironmentThenCommandLine) {
    Settings s;
    ASSERT_TRUE(s.LoadJsonText(R"({"apiBase": "https://a.example/", "windowWidth": 720,
                                  "connectTimeout": 2.5, "decimalSeparator": ","})"));
    EXPECT_EQ(s.apiBase, "https://a.example/");
    EXPECT_EQ(s.windowWidth, 720);
    EXPECT_DOUBLE_EQ(s.connectTimeout, 2.5);
    EXPECT_EQ(s.DecimalSeparator(), ',');

    ::setenv("MORVANE_API_BASE", "https://b.example/", 1);
    s.ApplyEnvironment();
    ::unsetenv("MORVANE_API_BASE");
    EXPECT_EQ(s.apiBase, "https://b.example/");
    EXPECT_TRUE(s.Set("apiBase", "https://c.example/"));
    EXPECT_EQ(s.apiBase, "https://c.example/");
}

TEST(Settings, RejectsUnknownKeysAndBadValues) {
    Settings s;
    std::string error;
    EXPECT_FALSE(s.Set("nope", "1", &error));
    EXPECT_NE(error.find("nope"), std::string::npos);
    // A number followed by other characters is refused as a whole; the leading 12 is not taken.
    EXPECT_FALSE(s.Set("windowWidth", "12px", &error));
    EXPECT_FALSE(s.Set("decimalSeparator", ";", &error));
    EXPECT_FALSE(s.LoadJsonText("[1]", &error));
    EXPECT_FALSE(s.LoadJsonText(R"({"apiBase": true})", &error));
    // Each capital starts a new word, so previewSocketPort becomes three words joined by
    // underscores behind the prefix.
    EXPECT_EQ(Settings::EnvironmentName("previewSocketPort"), "MORVANE_PREVIEW_SOCKET_PORT");
}

TEST(Device, LanguageFromSettingThenLocale) {
    auto& s = Settings::Get();
    const auto saved = s.language;
    s.language = "";
    ::setenv("LC_ALL", "fr_FR.UTF-8", 1);
    EXPECT_EQ(platform::Device::Language(), "fr");
    ::setenv("LC_ALL", "C", 1);
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "C.UTF-8", 1);
    // Neither "C" nor "C.UTF-8" names a language, so the answer falls back to "en".
    EXPECT_EQ(platform::Device::Language(), "en");
    // The setting takes precedence over the locale and is returned in lower case.
    s.language = "FR";
    EXPECT_EQ(platform::Device::Language(), "fr");
    s.language = saved;
    ::unsetenv("LC_ALL");
}
