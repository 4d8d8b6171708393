// The first start shared by the lobby and the episode screen opened straight from the command
// line: the profile, the screen class and the catalogue merge.
#include "session/first_start.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "catalogue/user.hpp"
#include "common/temp_dir.hpp"
#include "catalogue/local_saves.hpp"
#include "platform/core/settings.hpp"
#include "platform/ui/stage.hpp"
#include "story/variables.hpp"

using namespace morvane;

namespace {

// Settings, Variables and the LocalSaves directory outlive a single test, so the fixture keeps a
// copy of the settings, clears the variables and points the saves at its own temporary directory,
// then undoes the three in TearDown.
class FirstStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = platform::Settings::Get();
        Variables::Reset();
        LocalSaves::SetDataDir(dir_.path());
    }
    void TearDown() override {
        LocalSaves::SetDataDir({});
        Variables::Reset();
        platform::Settings::Get() = saved_;
    }
    testing_support::TempDir dir_;
    platform::Settings saved_;
};

TEST_F(FirstStartTest, TheScreenClassFollowsTheStageAndAPhoneWithoutOne) {
    // No stage exists yet, so the measurement falls back to Regular.
    FirstStart::MeasureScreen();
    EXPECT_EQ(Variables::screenRatio, Variables::aspectRatio::Regular);
    for (const auto& [w, h, ratio] : {std::tuple{1536, 2048, Variables::aspectRatio::iPad},
                                      std::tuple{1080, 2340, Variables::aspectRatio::Tall},
                                      std::tuple{1080, 1920, Variables::aspectRatio::Regular}}) {
        // The stage lives for one pass, so the next size is measured on its own. Width over height
        // gives 0.75 for the iPad row, about 0.46 for Tall and 0.5625 for Regular.
        platform::Stage stage(w, h);
        FirstStart::MeasureScreen();
        EXPECT_EQ(Variables::screenRatio, ratio) << w << "x" << h;
    }
}

TEST_F(FirstStartTest, ProfileLoadedOrCreatedOnceAndOnlyAJsonObjectIsMerged) {
    platform::Settings::Get().language = "fr";
    FirstStart::LoadOrCreateProfile();  // nothing saved: a new one in the device's language
    ASSERT_TRUE(Variables::user);
    EXPECT_EQ(Variables::user->language, "fr");
    User* first = Variables::user.get();
    FirstStart::LoadOrCreateProfile();  // there is one: kept
    EXPECT_EQ(Variables::user.get(), first);

    // An array and a string are valid JSON but not objects; like plain text they are refused and
    // leave json_Series null.
    for (const char* body : {"[]", "not json", "\"text\""}) {
        EXPECT_FALSE(FirstStart::MergeCatalogueAnswer(body)) << body;
        EXPECT_TRUE(Variables::user->json_Series.is_null()) << body;
    }
    // An object with no members still counts as an answer and replaces the null.
    EXPECT_TRUE(FirstStart::MergeCatalogueAnswer("{}"));
    EXPECT_TRUE(Variables::user->json_Series.is_object());
}

}  // namespace
