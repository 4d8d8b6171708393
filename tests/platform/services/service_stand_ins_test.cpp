#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/loop_fixture.hpp"
#include "common/temp_dir.hpp"
#include "platform/core/settings.hpp"
#include "platform/services/analytics_service.hpp"
#include "platform/services/dependency_check.hpp"
#include "platform/services/messaging.hpp"
#include "platform/services/social.hpp"

namespace {

using platform::DependencyStatus;

class ServiceStandIns : public testing_support::LoopTest {
protected:
    // The shared analytics service is moved to a temporary folder, because the dependency check
    // relies on its events file being usable.
    void SetUp() override {
        LoopTest::SetUp();
        saved_ = platform::Settings::Get().failServices;
        platform::AnalyticsService::Main().Reopen({.dataDir = dir_.path()});
        platform::AnalyticsDependencies::Reset();
        platform::Messaging::Reset();
        platform::Social::Reset();
    }
    // The services are reset while the loop still exists, and the failure list is restored so that
    // it cannot reach the next test.
    void TearDown() override {
        platform::AnalyticsDependencies::Reset();
        platform::Messaging::Reset();
        platform::Social::Reset();
        platform::Settings::Get().failServices = saved_;
        LoopTest::TearDown();
    }
    std::string saved_;
    testing_support::TempDir dir_;
};

// Both answers of the check, each from a thread other than the caller's, as on the phones.
TEST_F(ServiceStandIns, DependencyCheckAnswersFromAnotherThreadAndFailsWhenTold) {
    struct Case {
        const char* failServices;
        DependencyStatus expected;
    };
    for (const Case c : {Case{"", DependencyStatus::Available},
                         Case{"social, analytics", DependencyStatus::UnavailableOther}}) {
        // Set before the check starts, since it decides the answer.
        platform::Settings::Get().failServices = c.failServices;
        // The flag is stored last in the callback, so once it reads true the plain status and
        // thread id written before it can be read here without a race.
        std::atomic<bool> answered{false};
        std::thread::id answerThread;
        DependencyStatus status = DependencyStatus::Available;
        platform::AnalyticsDependencies::CheckAndFix([&](DependencyStatus s) {
            status = s;
            answerThread = std::this_thread::get_id();
            answered = true;
        });
        loop().Frame(1.0 / 60);  // the events sink answers on the loop
        // The order counts: the frame lets the events sink answer, then the wait lets the other
        // thread finish. It also keeps the callback from using these locals after the round ends.
        platform::AnalyticsDependencies::Wait();
        // Must come before the status check, because status already starts as Available and would
        // pass the first case unanswered.
        ASSERT_TRUE(answered) << c.failServices;
        EXPECT_EQ(status, c.expected) << c.failServices;
        EXPECT_NE(answerThread, std::this_thread::get_id());
    }
    EXPECT_EQ(platform::DependencyStatusName(DependencyStatus::UnavailableOther),
              "UnavailableOther");
}

TEST_F(ServiceStandIns, MessagingSubscribedFromAnotherThreadDeliversOnTheMainLoop) {
    platform::Messaging::Attach();
    std::vector<std::string> tokens, senders;
    // No lock is needed: the handlers run only in frames of this thread, after the subscriber has
    // been joined.
    std::vector<std::thread::id> threads;
    std::thread subscriber([&] {
        platform::Messaging::OnTokenReceived([&](const std::string& t) {
            tokens.push_back(t);
            threads.push_back(std::this_thread::get_id());
        });
        platform::Messaging::OnMessageReceived([&](const std::string& from) {
            senders.push_back(from);
            threads.push_back(std::this_thread::get_id());
        });
    });
    subscriber.join();
    EXPECT_TRUE(tokens.empty());  // nothing runs outside the loop
    platform::Messaging::DeliverMessage("maker@example");
    loop().Frame(1.0 / 60);
    ASSERT_EQ(tokens.size(), 1u);  // the device's token, issued once someone listens
    EXPECT_FALSE(tokens[0].empty());
    EXPECT_EQ(senders, std::vector<std::string>{"maker@example"});
    for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
    // A second frame shows that the token is issued once, not on each frame.
    loop().Frame(1.0 / 60);
    EXPECT_EQ(tokens.size(), 1u);
}

TEST_F(ServiceStandIns, SocialInitialisationCompletesOnTheLoopAndKeepsItsVisibilityHandler) {
    for (const char* fail : {"", "social"}) {
        // Clears the previous round, so that its initialised state cannot count for this one.
        platform::Social::Reset();
        platform::Settings::Get().failServices = fail;
        int completions = 0;
        std::vector<bool> shown;
        platform::Social::Init([&] { ++completions; }, [&](bool s) { shown.push_back(s); });
        EXPECT_EQ(completions, 0);
        loop().Frame(1.0 / 60);
        loop().Frame(1.0 / 60);
        // Completion is reported even when the service is told to fail; only IsInitialized tells
        // the two apart.
        EXPECT_EQ(completions, 1) << fail;
        EXPECT_EQ(platform::Social::IsInitialized(), std::string(fail).empty()) << fail;
        // The handler is called directly, with no frame in between, and works after a failed start
        // too.
        platform::Social::SetAppShown(false);
        platform::Social::SetAppShown(true);
        EXPECT_EQ(shown, (std::vector<bool>{false, true}));
    }
}

}  // namespace
