#pragma once
#include <string>
#include <unordered_map>

#include "platform/ui/element.hpp"
#include "platform/ui/handle.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/picture.hpp"

namespace morvane {

class Manager_Episode;

// Where the column's pictures come from, for the slot builders and the slots' picture swaps:
// the loaded packages first, then whatever else the screen asks (the preview: the author's
// machine). The episode screen makes one and hands it to the builders, which hand it to the slots.
class PictureSource {
public:
    virtual ~PictureSource() = default;
    // The packages' picture under exactly `key` ("assets/" + name); null when none holds it.
    virtual platform::PicturePtr FromPackages(const std::string& key) = 0;
    // A picture no package holds, asked for elsewhere: it lands in `image`, and `sized` (may be
    // null) takes its pixel size. False when the screen asks nowhere else.
    virtual bool Request(const std::string& name, platform::Image& image,
                         platform::Element* sized) = 0;
};

// The episode controller's loaded packages, each picture decoded once per screen; nothing else.
class PackagePictures : public PictureSource {
public:
    explicit PackagePictures(Manager_Episode& episode);
    platform::PicturePtr FromPackages(const std::string& key) override;
    bool Request(const std::string&, platform::Image&, platform::Element*) override {
        return false;
    }

private:
    platform::Handle<Manager_Episode> episode_;
    std::unordered_map<std::string, platform::PicturePtr> pictures_;
};

}  // namespace morvane
