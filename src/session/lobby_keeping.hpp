#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/element.hpp"
#include "platform/ui/handle.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/label.hpp"

namespace platform {
class Screen;
}

namespace morvane {

struct EpisodeInfo;
struct SerieInfo;

// The lobby's part in reading offline: the one line that says the lobby shows what the device
// keeps, and "Download" on each episode card and for the shown season, which keeps the files
// for the road, shows its progress, then shows them kept and offers to remove them.
class LobbyKeeping {
public:
    // `text` reads the lobby section of the localisation table; `repaint` builds the cards of
    // the shown season again (a season kept or removed changes every card).
    void Bind(const platform::Screen& screen, std::function<std::string(std::string_view)> text,
              std::function<void()> repaint);

    void ShowOffline(bool offline);
    // The "Keep" button of one card.
    void Card(platform::Element& card, const std::string& seasonId, const EpisodeInfo& episode,
              char decimalSeparator);
    // The season's button, for the season now shown (none: hidden).
    void Season(SerieInfo* serie, const std::string& seasonId, char decimalSeparator);

private:
    // The catalogue's download sizes of one season, per episode and in all: read once for the
    // cards of a repaint (each asks), forgotten when Season ends it.
    struct SeasonSizes {
        std::string seasonId;
        std::map<std::string, std::int64_t, std::less<>> episodes;
        std::int64_t season = 0;
    };
    const SeasonSizes& SizesOf(const std::string& seasonId);

    // Downloads outlive the lobby: what they call back checks that it is still here.
    std::weak_ptr<int> Life() const { return life_; }

    std::shared_ptr<int> life_ = std::make_shared<int>(0);
    std::function<std::string(std::string_view)> text_;
    std::function<void()> repaint_;
    platform::Handle<platform::Element> element_Offline, button_SeasonKeep;
    platform::Handle<platform::Label> label_Offline, label_SeasonKeep;
    platform::Handle<platform::Image> image_SeasonKeepBar;
    std::optional<SeasonSizes> sizes_;
};

}  // namespace morvane
