/*
 * Paints the download buttons of the lobby's episode cards and of the shown season, and starts or
 * removes the downloads behind them. Each button is in one of three states, tested in this order:
 * a download running under its key, files already kept, or an offer to download with the size.
 * Taps look the episode up again in the profile, and a finished or removed download asks the lobby
 * to repaint, which comes back through Card and then Season. Download callbacks hold a weak token
 * and check it before they touch the object, since a download can outlast the lobby. Bind has to
 * come first, because it supplies the captions.
 */
#include "session/lobby_keeping.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "catalogue/catalogue_walk.hpp"
#include "catalogue/episode_downloads.hpp"
#include "catalogue/serie_info.hpp"
#include "catalogue/user.hpp"
#include "platform/ui/button.hpp"
#include "platform/ui/screens.hpp"
#include "story/variables.hpp"

namespace morvane {
namespace {

// Rounds down, so 0.999 reads "99 %" and "100 %" does not show before the download is complete.
std::string Percent(double done) {
    return std::to_string(static_cast<int>(std::floor(done * 100))) + " %";
}

// Shows a kept/keeping/keep state on a caption and its bar; `click` becomes the button's only
// handler.
void Paint(platform::Element* button, platform::Label* caption, platform::Image* bar,
           const std::string& text, double progress, std::function<void()> click) {
    if (caption) caption->SetText(text);
    if (bar) {
        // A negative progress means there is no bar to show: the kept and offer states pass -1,
        // while a download that has just begun passes 0 and shows an empty bar.
        bar->element().SetShown(progress >= 0);
        bar->fillAmount = static_cast<float>(std::max(progress, 0.0));
    }
    if (auto* b = button ? button->Get<platform::Button>() : nullptr) {
        // A button is painted again as its state changes. Without the removal, old clicks would
        // pile up and a tap could both remove and download. An empty `click` leaves the button
        // without a handler, as it is while a download runs.
        b->RemoveAllClickHandlers();
        if (click) b->AddClickHandler(std::move(click));
    }
}

// A download size as the download prompt writes it, with its unit.
std::string SizeText(std::int64_t bytes, char separator) {
    // An unknown size arrives as 0 and gives an empty text, which the callers take as a sign to
    // leave the size out of the caption.
    if (bytes <= 0) return {};
    // BytesToString takes 32 bits, so a larger size is held at the 32-bit maximum instead of
    // wrapping round to a negative number.
    const auto clamped =
        static_cast<int32_t>(std::min<std::int64_t>(bytes, std::numeric_limits<int32_t>::max()));
    const char* units[] = {"B", "KB", "MB", "GB"};
    int unit = 0;
    // Finds the unit by dividing until less than 1024 is left: 1536 becomes 1.5 after one step, so
    // KB; 5,000,000 takes two steps, so MB. The list ends at GB.
    for (double m = static_cast<double>(clamped); m >= 1024 && unit < 3; m /= 1024) ++unit;
    return BytesToString(clamped, separator) + " " + units[unit];
}

}  // namespace

// Holds one season at a time. The returned reference lasts until another season is asked for or
// Season drops the sizes, so it must not be kept beyond the repaint.
const LobbyKeeping::SeasonSizes& LobbyKeeping::SizesOf(const std::string& seasonId) {
    if (sizes_ && sizes_->seasonId == seasonId) return *sizes_;
    // Stored before the catalogue is read, so a missing or malformed catalogue is remembered as
    // "no sizes" and is not searched again by the next card.
    sizes_.emplace();
    sizes_->seasonId = seasonId;
    const auto* doc = Variables::user ? &Variables::user->json_Series : nullptr;
    const auto seasons =
        doc && doc->is_object() ? doc->find("seasons") : nlohmann::json::const_iterator{};
    // The order of the tests matters: without an object, `seasons` is an iterator that belongs to
    // no document and must not be compared with end().
    if (!doc || !doc->is_object() || seasons == doc->end() || !seasons->is_array()) return *sizes_;
    auto text = [](const nlohmann::json& id) {
        // An id may be a string or a number in the catalogue: both "2" and 2 give the text 2 and
        // match the same season.
        return id.is_string() ? id.get<std::string>() : id.dump();
    };
    auto idOf = [&](const nlohmann::json& record) {
        const auto found = record.find("id");
        return found == record.end() ? std::string() : text(*found);
    };
    for (const auto& s : *seasons) {
        if (!s.is_object() || idOf(s) != seasonId) continue;
        const auto episodes = s.find("episodes");
        if (episodes == s.end() || !episodes->is_array()) continue;
        for (const auto& e : *episodes) {
            if (!e.is_object()) continue;
            const auto size = e.find("total_size_and");
            if (size == e.end() || !size->is_number()) continue;
            // Sizes add up when an episode id occurs twice. Episodes of 1000 and 500 bytes give a
            // season of 1500.
            sizes_->episodes[idOf(e)] += size->get<std::int64_t>();
            sizes_->season += size->get<std::int64_t>();
        }
    }
    return *sizes_;
}

namespace {

// The profile's series, as it stands when a button is tapped.
const SerieInfo* ShownSerie() {
    return Variables::user ? Variables::user->D_SerieInfo.get(Variables::serieSlug) : nullptr;
}

// A season of it, looked up when a button is tapped rather than copied into every card's click.
const SeasonInfo* ShownSeason(const std::string& seasonId) {
    const SerieInfo* serie = ShownSerie();
    return serie ? serie->D_SeasonInfo.get(seasonId) : nullptr;
}

const EpisodeInfo* ShownEpisode(const std::string& seasonId, const std::string& episodeId) {
    const SeasonInfo* season = ShownSeason(seasonId);
    return season ? season->D_EpisodeInfo.get(episodeId) : nullptr;
}

}  // namespace

// Must run before the buttons are painted: `text_` is called without a test, whereas an empty
// `repaint_` is skipped.
void LobbyKeeping::Bind(const platform::Screen& screen,
                        std::function<std::string(std::string_view)> text,
                        std::function<void()> repaint) {
    text_ = std::move(text);
    repaint_ = std::move(repaint);
    element_Offline = screen.Reference("element_Offline");
    label_Offline = screen.Ref<platform::Label>("label_Offline");
    button_SeasonKeep = screen.Reference("button_SeasonKeep");
    label_SeasonKeep = screen.Ref<platform::Label>("label_SeasonKeep");
    image_SeasonKeepBar = screen.Ref<platform::Image>("image_SeasonKeepBar");
}

void LobbyKeeping::ShowOffline(bool offline) {
    if (auto* l = label_Offline.Get()) l->SetText(text_("offline"));
    if (auto* e = element_Offline.Get()) e->SetShown(offline);
}

void LobbyKeeping::Card(platform::Element& card, const std::string& seasonId,
                        const EpisodeInfo& episode, char decimalSeparator) {
    platform::Element* keep = card.Find("Keep");
    if (!keep) return;
    platform::Element* caption = keep->Find("KeepCaption");
    platform::Element* barElement = keep->Find("KeepBar");
    platform::Handle<platform::Label> label = caption ? caption->Get<platform::Label>() : nullptr;
    platform::Handle<platform::Image> bar =
        barElement ? barElement->Get<platform::Image>() : nullptr;
    platform::Handle<platform::Element> button = keep;
    // Names the download, so that a card built later finds the one already running. Episode 1 of
    // season 2 gives "episode 2/1", apart from the season's own key "season 2".
    const std::string key = "episode " + seasonId + "/" + episode.id;

    // The card may be destroyed by a repaint while its download goes on, so handles are captured
    // instead of pointers. The token is tested before `this` is used.
    auto progress = [this, life = Life(), button, label, bar](double done) {
        if (life.expired()) return;
        Paint(button.Get(), label.Get(), bar.Get(), text_("keeping") + " " + Percent(done), done,
              {});
    };
    auto done = [this, life = Life()](bool) {
        if (!life.expired() && repaint_) repaint_();
    };
    if (const double running = EpisodeDownloads::Running(key); running >= 0) {
        progress(running);
        EpisodeDownloads::Start(key, {}, progress, done);  // this card hears the rest
    } else if (EpisodeDownloads::IsKept(episode)) {
        Paint(keep, label.Get(), bar.Get(), text_("kept"), -1, [this, seasonId, id = episode.id] {
            const EpisodeInfo* info = ShownEpisode(seasonId, id);
            // An episode was found through the series, so ShownSerie cannot be null here.
            if (info) EpisodeDownloads::Remove(*info, *ShownSerie());
            if (repaint_) repaint_();
        });
    } else {
        std::string text = text_("keep");
        const auto& sizes = SizesOf(seasonId).episodes;
        const auto bytes = sizes.find(episode.id);
        if (const auto size = SizeText(bytes == sizes.end() ? 0 : bytes->second, decimalSeparator);
            !size.empty())
            text += " · " + size;
        Paint(keep, label.Get(), bar.Get(), text, -1,
              [key, seasonId, id = episode.id, progress, done] {
                  const EpisodeInfo* info = ShownEpisode(seasonId, id);
                  if (!info) return;
                  progress(0);
                  EpisodeDownloads::Start(key, {info}, progress, done);
              });
    }
}

void LobbyKeeping::Season(SerieInfo* serie, const std::string& seasonId, char decimalSeparator) {
    // The cards of this repaint are built: the next one reads the catalogue afresh.
    struct Forget {
        // A destructor does the forgetting, so that it also happens on the early return for a
        // season that is missing or empty.
        std::optional<SeasonSizes>& sizes;
        ~Forget() { sizes.reset(); }
    } forget{sizes_};
    platform::Element* button = button_SeasonKeep.Get();
    const SeasonInfo* season = serie ? serie->D_SeasonInfo.get(seasonId) : nullptr;
    if (button) button->SetShown(season && !season->D_EpisodeInfo.empty());
    if (!season || season->D_EpisodeInfo.empty()) return;
    bool kept = true;
    // One episode that is not kept is enough for the download offer. An empty season would pass as
    // kept, which is why it has already returned above.
    for (const auto& [id, e] : season->D_EpisodeInfo) kept = kept && EpisodeDownloads::IsKept(e);
    const std::string key = "season " + seasonId;
    // Unlike a card, the season's button belongs to the screen and survives a repaint, so its
    // handles are read from the members at the time of the call.
    auto progress = [this, life = Life()](double done) {
        if (life.expired()) return;
        Paint(button_SeasonKeep.Get(), label_SeasonKeep.Get(), image_SeasonKeepBar.Get(),
              text_("keeping") + " " + Percent(done), done, {});
    };
    auto done = [this, life = Life()](bool) {
        if (!life.expired() && repaint_) repaint_();
    };
    if (const double running = EpisodeDownloads::Running(key); running >= 0) {
        progress(running);
        // The empty list adds these callbacks to the download already running, as a card does for
        // its own.
        EpisodeDownloads::Start(key, {}, progress, done);
    } else if (kept) {
        Paint(button, label_SeasonKeep.Get(), image_SeasonKeepBar.Get(), text_("keptSeason"), -1,
              [this, seasonId] {
                  if (const SeasonInfo* shown = ShownSeason(seasonId)) {
                      // The season is looked up at the time of the tap, so the episodes removed
                      // are those the profile holds then.
                      for (const auto& [id, e] : shown->D_EpisodeInfo)
                          EpisodeDownloads::Remove(e, *ShownSerie());
                  }
                  if (repaint_) repaint_();
              });
    } else {
        std::string text = text_("keepSeason");
        if (const auto size = SizeText(SizesOf(seasonId).season, decimalSeparator); !size.empty())
            text += " · " + size;
        Paint(button, label_SeasonKeep.Get(), image_SeasonKeepBar.Get(), text, -1,
              [key, seasonId, progress, done] {
                  const SeasonInfo* shown = ShownSeason(seasonId);
                  if (!shown) return;
                  progress(0);
                  std::vector<const EpisodeInfo*> list;
                  // The list takes in the whole season, including episodes that are already kept
                  // on their own.
                  for (const auto& [id, e] : shown->D_EpisodeInfo) list.push_back(&e);
                  EpisodeDownloads::Start(key, list, progress, done);
              });
    }
}

}  // namespace morvane
