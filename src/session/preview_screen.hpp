#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/routine.hpp"
#include "platform/ui/behaviour.hpp"
#include "platform/ui/single_instance.hpp"
#include "slots/picture_source.hpp"

namespace morvane {

// The preview screen "WIP_Socket": the episode screen (its layout is the base of this one, its
// Manager_Episode starts before this behaviour) fed by the preview connection (Manager_Socket)
// instead of downloads. Nothing is downloaded, saved or reported here; each pushed script
// replaces the column, and pictures no package holds come from the author's machine. Settings:
//   {"localisation": "localisation.json", "dev": false, "xml_Dev": "FILE"} (the interface
//   texts; a built-in script played instead of pushed ones, for development)
class PreviewScreen : public platform::Behaviour, public platform::SingleInstance<PreviewScreen> {
public:
    bool dev = false;
    std::string xml_Dev;

    void Load(const nlohmann::json& settings) override;
    void Start() override;
    void OnDestroy() override;

    // Plays a pushed script: empties the column and hands the text to the reader. A script the
    // reader rejects is not played: its fault is logged, the column stays as it was and the
    // result is false. Without a script (and without `dev`) the screen waits.
    bool LoadXml(std::optional<std::string_view> xmlToLoad);

private:
    platform::RoutineHandle reading_;                 // the reading of the last script pushed
    std::string localisation_ = "localisation.json";  // in the resource folder
};

// The preview's pictures: the packages, then what they do not hold from the author's machine,
// through the preview connection's address and the screen's request object.
class PreviewPictures : public PackagePictures {
public:
    using PackagePictures::PackagePictures;
    bool Request(const std::string& name, platform::Image& image,
                 platform::Element* sized) override;
};

// Makes the preview screen's behaviours known to layouts. Its layout holds the episode screen's
// controller too: RegisterEpisodeScreen registers that one.
void RegisterPreview();

}  // namespace morvane
