/*
 * Prepares the process for its first screen: it measures the stage, starts the device's services,
 * reads beta mode and provides a profile. The results go into the static members of Variables,
 * where the screens read them. MergeCatalogueAnswer calls LoadOrCreateProfile itself, so a
 * catalogue answer has a profile to go into even when nothing has loaded one yet. The analytics
 * check answers through OnDependencies on another thread, so canUseAnalytics may still change
 * after StartServices has returned.
 */
#include "session/first_start.hpp"

#include <nlohmann/json.hpp>

#include "catalogue/catalogue_walk.hpp"
#include "catalogue/local_saves.hpp"
#include "catalogue/user.hpp"
#include "platform/core/device.hpp"
#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"
#include "platform/core/prefs.hpp"
#include "platform/core/settings.hpp"
#include "platform/services/dependency_check.hpp"
#include "platform/services/messaging.hpp"
#include "platform/services/social.hpp"
#include "platform/ui/stage.hpp"
#include "story/variables.hpp"

namespace morvane {
namespace {

using platform::Log;

// Runs on the analytics service's thread: it only sets the atomic flag and subscribes.
void OnDependencies(platform::DependencyStatus status) {
    if (status != platform::DependencyStatus::Available) {
        Log::Error("Could not resolve all analytics dependencies: " +
                   std::string(platform::DependencyStatusName(status)));
        Variables::canUseAnalytics = false;
        return;
    }
    Variables::canUseAnalytics = true;
    platform::AnalyticsDependencies::InitDefaultApp();
    platform::Messaging::OnTokenReceived(
        [](const std::string&) { Log::Info("Received a registration token"); });
    platform::Messaging::OnMessageReceived(
        [](const std::string& from) { Log::Info("Received a new message from: " + from); });
}

void StartSocialNetwork() {
    if (platform::Social::IsInitialized()) {
        platform::Social::ActivateApp();
        return;
    }
    platform::Social::Init(
        [] {
            // The callback is handed no result, so success has to be asked for again here.
            if (platform::Social::IsInitialized()) {
                platform::Social::ActivateApp();
            } else {
                Log::Warning("Failed to Initialize the social network SDK");
            }
        },
        // While the service's own interface covers the application, its time stands still.
        [](bool isAppShown) { platform::Loop::Main().SetTimeScale(isAppShown ? 1 : 0); });
}

}  // namespace

void FirstStart::MeasureScreen() {
    const auto* stage = platform::Stage::Current();
    Variables::screenRatio =
        Variables::RatioClass(stage ? stage->width() : 1080, stage ? stage->height() : 1920);
}

void FirstStart::StartServices() {
    // One guard covers the three services. Messaging is attached before the check is asked,
    // because a good answer subscribes to messages.
    if (platform::AnalyticsDependencies::Asked()) return;
    platform::Messaging::Attach();
    platform::AnalyticsDependencies::CheckAndFix(OnDependencies);
    StartSocialNetwork();
}

bool FirstStart::ReadBetaMode() {
    // The stored value is not read: the 0 that the options panel writes under "beta" counts as on.
    const bool on = platform::Prefs::Get().HasKey("beta");
    if (on) Variables::isBeta = true;
    return on;
}

void FirstStart::LoadOrCreateProfile() {
    // A profile in memory wins over the saved one, so repeated calls change nothing.
    // MergeCatalogueAnswer dereferences Variables::user straight after this, so LoadUser must have
    // set it when it returns true.
    if (Variables::user || LocalSaves::LoadUser()) return;
    Variables::user =
        std::make_unique<User>(Variables::ChooseLanguage(platform::Device::Language()));
}

bool FirstStart::MergeCatalogueAnswer(const std::string& body) {
    // With exceptions off, a broken body gives a discarded value, while "[]" parses but is not an
    // object. Both return before the profile is touched.
    auto doc = nlohmann::json::parse(body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return false;
    LoadOrCreateProfile();
    User& user = *Variables::user;
    // Moved in before the merge, which reads the document from its place in the profile.
    user.json_Series = std::move(doc);
    const CatalogueMerge merge =
        MergeCatalogue(user, user.json_Series, platform::Settings::Get().DecimalSeparator());
    if (!merge.faults.empty()) {
        std::string line = "The catalogue was merged only in part:";
        for (std::size_t i = 0; i < merge.faults.size(); ++i) {
            line += (i ? "; " : " ") + merge.faults[i];
        }
        Log::Error(line);
    }
    return true;
}

}  // namespace morvane
