/*
 * Checks the static state in Variables: its initial values, their return after Reset, the web
 * addresses assembled from its parts, and how it picks a screen class and a language. The fields
 * are shared by the whole process, so the fixture resets them before and after each test. Reset
 * builds the addresses from the apiBase setting of that moment, which is why the setting has to be
 * changed first and Reset called second.
 */
#include <string>

#include <gtest/gtest.h>

#include "catalogue/user.hpp"
#include "common/temp_dir.hpp"
#include "platform/core/prefs.hpp"
#include "platform/core/settings.hpp"
#include "story/serie.hpp"
#include "story/variables.hpp"

using morvane::User;
using morvane::Variables;

namespace {
class VariablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedBase_ = platform::Settings::Get().apiBase;
        platform::Settings::Get().apiBase = "https://api.example.test/";
        // The preference store is opened on the fixture's own directory, because the mere presence
        // of a "beta" key changes the catalogue address.
        platform::Prefs::Get().Open(dir_.path());
        Variables::Reset();
    }
    void TearDown() override {
        // The saved base goes back before Reset, so the addresses left for later tests are built
        // on it and not on the test's base.
        platform::Settings::Get().apiBase = savedBase_;
        Variables::Reset();
    }
    testing_support::TempDir dir_;
    std::string savedBase_;
};

// Every field at its initial value, with the test's API base.
void ExpectInitialValues() {
    EXPECT_EQ(Variables::serieSlug, "1");
    EXPECT_EQ(Variables::serieUrl, "https://api.example.test/api/v1/series/");
    EXPECT_EQ(Variables::eventsUrl, "https://api.example.test/api/v1/events/");
    EXPECT_EQ(Variables::urlChoices, "https://api.example.test/api/v1/events/choices/?episode=");
    EXPECT_EQ(Variables::urlCrossPromo, "https://api.example.test/api/v1/formats/unified/");
    EXPECT_EQ(Variables::langFilter, "/?lang=");
    EXPECT_EQ(Variables::platformFilter, "&platform=");
    EXPECT_EQ(Variables::versionFilter, "&v=1");
    EXPECT_EQ(Variables::sourceFilter, "&source=morvane");
    EXPECT_EQ(Variables::availabilityFilter, "&availability=");
    EXPECT_EQ(Variables::languages, (std::vector<std::string>{"fr", "en"}));
    EXPECT_TRUE(Variables::localisation.is_null());
    EXPECT_TRUE(Variables::choicesPercent.is_null());
    // Both pointers start out null, so a user has to be assigned before anything reads
    // user->language.
    EXPECT_EQ(Variables::user, nullptr);
    EXPECT_EQ(Variables::currentSerie, nullptr);
    EXPECT_FALSE(Variables::isBeta);
    EXPECT_FALSE(Variables::isAlreadyLaunch);
    EXPECT_EQ(Variables::idCurrentSerie, "");
    EXPECT_EQ(Variables::idCurrentSeason, "");
    EXPECT_EQ(Variables::idCurrentEpisode, "");
    EXPECT_EQ(Variables::screenRatio, Variables::aspectRatio::iPad);
    EXPECT_FLOAT_EQ(Variables::canvasScale, 0);
    EXPECT_FLOAT_EQ(Variables::twoChoicePercent, 60);
    EXPECT_FLOAT_EQ(Variables::threeChoicePercent, 70);
    EXPECT_FLOAT_EQ(Variables::fourChoicePercent, 70);
    EXPECT_EQ(Variables::restSessionTime, 0);
    EXPECT_FLOAT_EQ(Variables::startLoading, 0);
    EXPECT_EQ(Variables::campaignId, "default");
    EXPECT_EQ(Variables::campaignTitle, "default");
    EXPECT_FALSE(Variables::showCrossPromo);
    EXPECT_FALSE(Variables::isAReplay);
    EXPECT_FALSE(Variables::canUseAnalytics);
}

}  // namespace

TEST_F(VariablesTest, InitialValues) {
    ExpectInitialValues();
    // The size of both enums is fixed at compile time. The two checks after it fix one number
    // each, so an enumerator slipped in before Jump or Finish is noticed.
    static_assert(sizeof(Variables::PassageType) == 4 && sizeof(Variables::EpisodeState) == 4);
    EXPECT_EQ(static_cast<int>(Variables::PassageType::Jump), 9);
    EXPECT_EQ(static_cast<int>(Variables::EpisodeState::Finish), 2);
}

// Every field changed, then Reset: each one back at its initial value, the addresses on the API
// base of the moment.
TEST_F(VariablesTest, ResetAfterChangesGivesEveryFieldItsInitialValue) {
    // A base other than the fixture's shows that Reset reads the setting again and doesn't keep
    // the addresses it built the first time.
    platform::Settings::Get().apiBase = "https://other.example.test/";
    Variables::Reset();
    EXPECT_EQ(Variables::serieUrl, "https://other.example.test/api/v1/series/");
    // "changed" differs from every initial string, so a field that Reset skips is found. A new
    // string field needs an entry here and a line in ExpectInitialValues, or its reset goes
    // unchecked.
    for (auto* s : {&Variables::serieSlug, &Variables::serieUrl, &Variables::eventsUrl,
                    &Variables::urlChoices, &Variables::urlCrossPromo, &Variables::langFilter,
                    &Variables::platformFilter, &Variables::versionFilter,
                    &Variables::sourceFilter, &Variables::availabilityFilter,
                    &Variables::idCurrentSerie, &Variables::idCurrentSeason,
                    &Variables::idCurrentEpisode, &Variables::campaignId,
                    &Variables::campaignTitle}) {
        *s = std::string("changed");
    }
    Variables::languages = {"de"};
    Variables::localisation = {{"en", {{"lobby", {{"play", "Play"}}}}}};
    Variables::choicesPercent = {{"c1", {50, 50}}};
    Variables::user = std::make_shared<User>("en");
    Variables::currentSerie = std::make_unique<morvane::Serie>();
    for (bool* b : {&Variables::isBeta, &Variables::isAlreadyLaunch, &Variables::isAReplay,
                    &Variables::showCrossPromo}) {
        *b = true;
    }
    Variables::canUseAnalytics = true;
    Variables::screenRatio = Variables::aspectRatio::Tall;
    Variables::canvasScale = 2.5f;
    Variables::twoChoicePercent = Variables::threeChoicePercent = Variables::fourChoicePercent = 1;
    Variables::restSessionTime = 40;
    Variables::startLoading = 12.5f;

    // Back to the base that ExpectInitialValues spells out. The address fields still hold
    // "changed" here, so the right values can only come from the Reset that follows.
    platform::Settings::Get().apiBase = "https://api.example.test/";
    Variables::Reset();
    ExpectInitialValues();
}

// The catalogue address is serieUrl, the slug "1", then the language, platform, version and
// availability filters, each followed by its value where it has one. Availability is 3 without a
// "beta" key in the preferences and 1 with it.
TEST_F(VariablesTest, AddressesAreAssembledInOrderWithBetaFromThePreferenceStore) {
    Variables::user = std::make_unique<User>("fr");
    EXPECT_EQ(Variables::CatalogueUrl(Variables::user->language),
              "https://api.example.test/api/v1/series/1/?lang=fr&platform=0&v=1&availability=3");
    platform::Prefs::Get().SetInt("beta", 0);  // presence counts, not the value
    EXPECT_EQ(Variables::CatalogueUrl(Variables::user->language),
              "https://api.example.test/api/v1/series/1/?lang=fr&platform=0&v=1&availability=1");
    // The episode is read when ChoicesUrl is called, so setting the field is enough and no Reset
    // is needed.
    Variables::idCurrentEpisode = "42";
    EXPECT_EQ(Variables::ChoicesUrl(),
              "https://api.example.test/api/v1/events/choices/?episode=42");
    // The double slash is expected: urlCrossPromo ends with one and langFilter begins with
    // another. This address takes the source filter in place of version and availability.
    EXPECT_EQ(
        Variables::CrossPromoUrl(Variables::user->language),
        "https://api.example.test/api/v1/formats/unified//?lang=fr&platform=0&source=morvane");
    EXPECT_EQ(Variables::EventsUrl(), "https://api.example.test/api/v1/events/");
}

// The class depends on height divided by width. iPad lies between 1.2 and 1.5, with both ends
// already Regular: 2048 / 1536 is 1.33 and falls inside. Tall includes its lower bound, so 1.8 is
// Tall while 1920 / 1080, about 1.78, is still Regular. A square screen lies below the iPad band
// and is Regular too.
TEST_F(VariablesTest, ScreenRatioClasses) {
    struct Case {
        int width, height;
        Variables::aspectRatio expected;
    };
    const Case cases[] = {
        {1000, 1700, Variables::aspectRatio::Regular},  // exactly 1.7
        {1000, 1800, Variables::aspectRatio::Tall},     // exactly 1.8
        {1000, 1500, Variables::aspectRatio::Regular},  // exactly 1.5
        {1000, 1200, Variables::aspectRatio::Regular},  // exactly 1.2
        {1080, 1920, Variables::aspectRatio::Regular},  // 1.78
        {1536, 2048, Variables::aspectRatio::iPad},     // 1.33
        {1080, 2340, Variables::aspectRatio::Tall},     // 2.17
        {1000, 1000, Variables::aspectRatio::Regular},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Variables::RatioClass(c.width, c.height), c.expected)
            << c.width << "x" << c.height;
    }
}

TEST_F(VariablesTest, LanguageChoice) {
    EXPECT_EQ(Variables::ChooseLanguage("fr"), "fr");
    EXPECT_EQ(Variables::ChooseLanguage("en"), "en");
    // An unlisted language becomes "en", which is not simply the first entry, since the list
    // starts with "fr".
    EXPECT_EQ(Variables::ChooseLanguage("de"), "en");
    // The list is consulted on each call, so "fr" is turned down as soon as it is taken out. The
    // Reset in TearDown restores the list.
    Variables::languages = {"en"};
    EXPECT_EQ(Variables::ChooseLanguage("fr"), "en");
}
