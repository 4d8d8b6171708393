#include "session/first_start.hpp"

#include <nlohmann/json.hpp>

#include "catalogue/catalogue_walk.hpp"
#include "catalogue/local_saves.hpp"
#include "catalogue/user.hpp"
#include "platform/core/device.hpp"
#include "platform/core/log.hpp"
#include "platform/core/settings.hpp"
#include "platform/ui/stage.hpp"
#include "story/variables.hpp"

namespace morvane {

using platform::Log;

void FirstStart::MeasureScreen() {
    const auto* stage = platform::Stage::Current();
    Variables::screenRatio =
        Variables::RatioClass(stage ? stage->width() : 1080, stage ? stage->height() : 1920);
}

void FirstStart::LoadOrCreateProfile() {
    if (Variables::user || LocalSaves::LoadUser()) return;
    Variables::user =
        std::make_unique<User>(Variables::ChooseLanguage(platform::Device::Language()));
}

bool FirstStart::MergeCatalogueAnswer(const std::string& body) {
    auto doc = nlohmann::json::parse(body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return false;
    LoadOrCreateProfile();
    User& user = *Variables::user;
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
