#pragma once
#include <string>
#include <string_view>

#include "platform/core/routine.hpp"
#include "platform/ui/behaviour.hpp"
#include "platform/ui/handle.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/label.hpp"
#include "platform/ui/single_instance.hpp"

namespace morvane {

// The splash screen's controller: the loading line in the device's language, and the bar while
// the lobby loads in the background. Layout settings name the two elements:
//   {"label_Loading": "LoadingCaption", "image_LoadingFiller": "LoadingFiller"}
class Manager_Splashscreen : public platform::Behaviour,
                             public platform::SingleInstance<Manager_Splashscreen> {
public:
    static constexpr float kBarShare = 0.25f;  // the lobby fills the rest of the bar

    platform::Handle<platform::Label> label_Loading;
    platform::Handle<platform::Image> image_LoadingFiller;

    void Load(const nlohmann::json& settings) override;
    void Start() override;
    void OnDestroy() override { Release(*this); }

    platform::Routine LoadLobby();

    // "CHARGEMENT..." for French, "LOADING..." for every other language.
    static std::string LoadingText(std::string_view language);
    // The bar's fill for the lobby load's progress: never past kBarShare.
    static float BarFill(float progress);

private:
    std::string labelName_ = "label_Loading";
    std::string fillerName_ = "image_LoadingFiller";
};

}  // namespace morvane
