// The one cross-promotion banner of the lobby and the end of an episode.
#include "session/cross_promo_banner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/temp_dir.hpp"
#include "platform/core/device.hpp"
#include "platform/core/log.hpp"
#include "platform/core/prefs.hpp"
#include "platform/core/settings.hpp"
#include "story/variables.hpp"

using namespace morvane;

namespace {

// Wires the banner to elements built by hand, so no layout has to be loaded.
class CrossPromoBannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The whole settings object is copied, because the tests change both the language and the
        // store page.
        saved_ = platform::Settings::Get();
        Variables::Reset();
        Variables::localisation = nlohmann::json::parse(
            R"({"en": {"crosspromo": {"label": "Another story", "btn": "See it"}}})");
        platform::Settings::Get().language = "en";
        platform::Prefs::Get().Open(dir_.path());
        // Records addresses instead of opening them. The lambda holds `this`, so TearDown must
        // unset it before the fixture is destroyed.
        platform::Device::SetUrlOpener([this](const std::string& url) { opened.push_back(url); });
        banner.element_CrossPromo = &root.CreateChild("banner");
        banner.label_CrossPromo = &root.CreateChild("label").Add<platform::Label>();
        banner.label_CrossPromo_Btn = &root.CreateChild("button").Add<platform::Label>();
        // Starts hidden, so that ShowBanner has something to change.
        banner.element_CrossPromo->SetShown(false);
    }
    void TearDown() override {
        platform::Device::SetUrlOpener(nullptr);
        Variables::Reset();
        platform::Settings::Get() = saved_;
    }
    testing_support::TempDir dir_;
    platform::Settings saved_;
    // Declared before `banner`, whose pointers lead to its children, so it is destroyed after it.
    platform::Element root{"root"};
    CrossPromoBanner banner;
    std::vector<std::string> opened;
};

TEST_F(CrossPromoBannerTest, ShownCaptionedThenTheClickIsRememberedAndOpensThePage) {
    banner.ShowBanner();
    EXPECT_TRUE(banner.element_CrossPromo->shown());
    EXPECT_EQ(banner.label_CrossPromo->text(), "Another story");
    EXPECT_EQ(banner.label_CrossPromo_Btn->text(), "See it");

    struct Case {
        std::string url;
        std::vector<std::string> opened;
    };
    // With a page set, one address is opened and nothing is warned about. With none, nothing opens
    // and one warning is logged, but the banner still hides.
    for (const Case& c : {Case{"https://store.example/app/other", {"https://store.example/app/other"}},
                          Case{"", {}}}) {
        SCOPED_TRACE(c.url);
        opened.clear();
        platform::Settings::Get().otherAppStoreUrl = c.url;
        // The previous case hid the banner, so it is shown again before the click.
        banner.element_CrossPromo->SetShown(true);
        platform::LogCapture log;
        banner.LogBannerClick();
        banner.OpenBannerLink();
        EXPECT_TRUE(platform::Prefs::Get().HasKey("promo"));
        EXPECT_EQ(opened, c.opened);
        EXPECT_FALSE(banner.element_CrossPromo->shown());
        EXPECT_EQ(log.Count(platform::LogLevel::Warning), c.url.empty() ? 1u : 0u);
    }
}

}  // namespace
