// The interface texts: one look-up for every screen, one language rule before a profile, and a
// table file that does not read as a JSON object leaves no table.
#include "catalogue/localisation.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "catalogue/user.hpp"
#include "common/temp_dir.hpp"
#include "platform/core/files.hpp"
#include "platform/core/log.hpp"
#include "platform/core/settings.hpp"
#include "story/variables.hpp"

using namespace morvane;

namespace {

// Starts every test from one small table with two deliberate oddities: "odd" is a number where a
// section of texts belongs, and "count" is a number where a text belongs.
class LocalisationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings are shared by the whole process and the tests below change them, so a copy
        // is kept for TearDown.
        saved_ = platform::Settings::Get();
        Variables::Reset();
        Variables::localisation = nlohmann::json::parse(
            R"({"en": {"lobby": {"retry": "TRY AGAIN"}, "odd": 3},
                "fr": {"lobby": {"retry": "RÉESSAYER", "count": 4}}})");
    }
    void TearDown() override {
        Variables::Reset();
        platform::Settings::Get() = saved_;
    }
    platform::Settings saved_;
};

TEST_F(LocalisationTest, TheProfilesLanguageElseTheOneANewProfileWouldTake) {
    struct Case {
        const char* what;
        const char* profile;  // null: no profile yet
        const char* device;
        std::string language, retry;
    };
    const Case cases[] = {
        {"profile fr on an English device", "fr", "en", "fr", "RÉESSAYER"},
        {"profile en on a French device", "en", "fr", "en", "TRY AGAIN"},
        {"no profile, French device", nullptr, "fr", "fr", "RÉESSAYER"},
        {"no profile, a language the texts lack", nullptr, "de", "en", "TRY AGAIN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::Settings::Get().language = c.device;
        // A null profile clears the user, which leaves the device language to decide. "de" has no
        // section in the table, so that case falls back to "en".
        Variables::user = c.profile ? std::make_unique<User>(c.profile) : nullptr;
        EXPECT_EQ(ReaderLanguage(), c.language);
        EXPECT_EQ(Localised("lobby", "retry"), c.retry);
    }
}

TEST_F(LocalisationTest, AnyMissingOrOddLevelGivesAnEmptyText) {
    // In order: a missing key, a missing section, a missing language, a section that is a number,
    // and a text that is a number.
    for (const auto& [section, key, language] :
         {std::tuple{"lobby", "none", "en"}, std::tuple{"none", "retry", "en"},
          std::tuple{"lobby", "retry", "de"}, std::tuple{"odd", "x", "en"},
          std::tuple{"lobby", "count", "fr"}}) {
        EXPECT_EQ(Localised(section, key, language), "") << section << "/" << key << " " << language;
    }
    Variables::localisation = nullptr;
    EXPECT_EQ(Localised("lobby", "retry", "en"), "");
}

TEST_F(LocalisationTest, ATableThatIsNotAJsonObjectLeavesNoneWithOneWarning) {
    testing_support::TempDir dir;
    const auto file = dir.path() / "localisation.json";
    // An array that parses, an object that breaks off, and an empty file. The first pass still has
    // SetUp's table, so a failed read must also drop what was there.
    for (const char* text : {"[1, 2]", "{\"en\": ", ""}) {
        SCOPED_TRACE(text);
        platform::WriteFileAtomic(file, text);
        platform::LogCapture log;
        ReadLocalisation(file);
        EXPECT_TRUE(Variables::localisation.is_null());
        EXPECT_TRUE(log.Has(platform::LogLevel::Warning, "Localisation " + file.string() + " not read"));
    }
    // Read once: a table already there is kept.
    platform::WriteFileAtomic(file, R"({"en": {"lobby": {"retry": "AGAIN"}}})");
    ReadLocalisation(file);
    // Nothing is written to this directory, so the text AGAIN can only come from the table already
    // read.
    platform::Settings::Get().resDir = (dir.path() / "elsewhere").string();
    EnsureLocalisation();
    EXPECT_EQ(Localised("lobby", "retry", "en"), "AGAIN");
}

}  // namespace
