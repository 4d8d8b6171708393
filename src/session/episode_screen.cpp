/*
 * Joins the episode controller to the profile, the saves, analytics and the screen's parts by
 * filling its hooks, so the controller needs to know none of them. RegisterEpisodeScreen installs
 * a factory whose controllers call BindScreen once started. BindScreen finds the parts, adds the
 * loading and end sides outside the preview, has WireEpisodeScreen set the hooks, and then starts
 * one of three openings: a development script, a requested catalogue episode, or the session's
 * current one. The development path prepares the session and reads local files itself, where the
 * usual one downloads. RecordCompletion is reached at the end of an episode through a hook.
 */
#include "session/episode_screen.hpp"

#include <nlohmann/json.hpp>

#include "catalogue/local_saves.hpp"
#include "catalogue/localisation.hpp"
#include "catalogue/manager_request.hpp"
#include "catalogue/serie_info.hpp"
#include "catalogue/user.hpp"
#include "platform/core/device.hpp"
#include "platform/core/files.hpp"
#include "platform/core/log.hpp"
#include "platform/core/settings.hpp"
#include "platform/ui/animator.hpp"
#include "platform/ui/screens.hpp"
#include "platform/ui/stage.hpp"
#include "services/manager_analytics.hpp"
#include "session/episode_end.hpp"
#include "session/episode_loading.hpp"
#include "session/first_start.hpp"
#include "session/open_episode.hpp"
#include "session/preview_screen.hpp"
#include "session/tap_hint.hpp"
#include "slots/focus.hpp"
#include "slots/picture_source.hpp"
#include "slots/slot_behaviours.hpp"
#include "slots/slot_builder.hpp"
#include "story/episode.hpp"
#include "story/manager_episode.hpp"
#include "story/screen_ids.hpp"
#include "story/serie.hpp"
#include "story/variable_ops.hpp"
#include "story/variables.hpp"

namespace morvane {

namespace {
// Declared ahead because the factory uses BindScreen, and BindScreen uses OpenDevScript, before
// their definitions.
void BindScreen(Manager_Episode& m, EpisodeOpening& opening);
void OpenDevScript(Manager_Episode& m, const EpisodeDevScript& dev);
}  // namespace

void RegisterEpisodeScreen(EpisodeOpening opening) {
    RegisterSlotBehaviours();
    // One object is shared by all the controllers the factory makes, so a request used up by one
    // screen is gone for the next.
    auto shared = std::make_shared<EpisodeOpening>(std::move(opening));
    platform::BehaviourRegistry::Register("Manager_Episode", [shared] {
        auto manager = std::make_unique<Manager_Episode>();
        // The factory only leaves this hook behind. Binding needs the controller's element, which
        // it gets after it has been made.
        manager->hooks.started = [shared](Manager_Episode& started) {
            BindScreen(started, *shared);
        };
        return manager;
    });
    platform::BehaviourRegistry::Register<TapHint>("TapHint");
}

void WireEpisodeScreen(Manager_Episode& m, const EpisodeScreenParts& parts) {
    auto& hooks = m.hooks;
    // Looked up at each call, so the answer follows the session's current episode. An empty result
    // means either no catalogue entry or no neighbour.
    hooks.previousEpisodeId = []() -> std::optional<std::string> {
        const EpisodeInfo* info = User::CurrentEpisode();
        return info ? info->idPrevious : std::nullopt;
    };
    hooks.nextEpisodeId = []() -> std::optional<std::string> {
        const EpisodeInfo* info = User::CurrentEpisode();
        return info ? info->idNext : std::nullopt;
    };
    // Whole seconds since the loading began, truncated toward zero.
    hooks.loadingEnd = [](const std::string& tag, float seconds, const std::string& serieId,
                          const std::string& seasonId, const std::string& episodeId) {
        Manager_Analytics::Log_Loading_End(tag, static_cast<int64_t>(seconds), serieId, seasonId,
                                           episodeId);
    };
    hooks.logCompleteEpisode = [](const std::string& serieId, const std::string& seasonId,
                                  const std::string& episodeId, bool replay) {
        Manager_Analytics::Log_Complete_Episode(serieId, seasonId, episodeId, replay);
    };
    hooks.logUserChoice = [](const std::string& choiceId, int index, bool replay,
                             int passageIndex) {
        Manager_Analytics::Log_UserChoice(choiceId, index, replay, passageIndex);
    };
    hooks.saveSerie = [](const std::string& id) { LocalSaves::SaveSerie(id); };
    hooks.saveUser = [] { LocalSaves::SaveUser(); };

    // The handles are copied out because the hooks live on after the parts argument is gone. A
    // hook whose handle is empty does little or nothing instead of failing.
    const platform::Handle<EpisodeLoading> loading = parts.loading;
    const platform::Handle<EpisodeEnd> end = parts.end;
    // The banner comes with the end panel.
    hooks.recordCompletion = [&m, end] {
        RecordCompletion(m);
        if (auto* e = end.Get()) e->Show_CrossPromo();
    };
    // The end side handles the way home when there is one; without it, as in the preview, the
    // lobby is loaded directly.
    hooks.onClickHome = [end] {
        if (auto* e = end.Get()) {
            e->OnClick_Home();
        } else if (auto* s = platform::Screens::Current()) {
            s->Load(ScreenIds::kLobby);
        }
    };
    // Without an end side the answer is false, telling the caller that no prompt was closed.
    hooks.closeTopPrompt = [end] {
        auto* e = end.Get();
        return e && e->CloseTopPrompt();
    };
    hooks.checkPopupBeforeNext = [end](const std::string& next) {
        if (auto* e = end.Get()) e->CheckPopupBeforeNext(next);
    };
    hooks.showNoNextOff = [end] {
        if (auto* e = end.Get()) e->ShowNoNext_Off();
    };
    hooks.onClickOther = [end] {
        if (auto* e = end.Get()) e->OnClick_Other();
    };
    hooks.finishLoading = [loading] {
        // Started as a routine because FinishLoading waits between its steps; calling it as a
        // plain function would not carry it through.
        if (auto* l = loading.Get()) l->routines.Start(l->FinishLoading());
    };
    if (parts.view) {
        // The view is copied into the hook. When the parts have none, this hook is left unset, so
        // callers have to test it.
        hooks.focus = [&m, view = *parts.view](const std::string& id) {
            m.routines.Start(FocusOnSlot(view, id));
        };
    }
    // The same screen again, by its index or by its name (the preview has no index); a restart
    // loads the packages again too.
    if (parts.screen) {
        // Index and name are copied now, so the reload does not depend on the old screen object.
        // Index 3 loads screen 3; a negative index falls back to the name. The packages are
        // unloaded first, before the new screen asks for its own.
        hooks.reloadScreen = [loading, index = parts.screen->index(), name = parts.screen->name()] {
            if (auto* l = loading.Get()) l->UnloadAssetPackage();
            if (auto* s = platform::Screens::Current()) {
                if (index >= 0) {
                    s->Load(index);
                } else {
                    s->Load(name);
                }
            }
        };
    }
}

namespace {
// The column, the tap hint, the templates and the panels of the screen the controller is on,
// then its loading and end sides, then the hooks, then the opening.
void BindScreen(Manager_Episode& m, EpisodeOpening& opening) {
    platform::Screens* screens = platform::Screens::Current();
    platform::Screen* screen = screens ? screens->current() : nullptr;
    if (!screen) {
        platform::Log::Error("Episode screen: no screen to bind the controller to");
        // The hooks are still set, without parts, so that saving, analytics and the profile
        // lookups work.
        WireEpisodeScreen(m);
        return;
    }
    if (platform::Stage* stage = platform::Stage::Current()) {
        // Taken before any opening starts below, because the loading relies on it being set.
        Variables::canvasScale = stage->canvasScale();
    }
    m.parent_MovingPanel = screen->Reference("parent_MovingPanel");
    m.verticalLayoutGroup_MovingPanel =
        screen->Ref<platform::VerticalLayoutGroup>("verticalLayoutGroup_MovingPanel");
    m.anim_Tap = screen->Ref<platform::Animator>("anim_Tap");
    if (!m.parent_MovingPanel) platform::Log::Error("Episode screen: no parent_MovingPanel");

    const SlotBuilder::Templates t = SlotBuilder::Templates::Find(
        [screen](std::string_view name) { return screen->Template(name); });
    SlotBuilder::ErrorPanel error;
    error.panel = screen->Reference("element_ErrorPanel");
    error.label = screen->Ref<platform::Label>("label_Error");
    error.button = screen->Ref<platform::Button>("button_ErrorLobby");
    std::string missing;
    // If a template is missing no builder is made, but binding goes on: the hooks, the loading and
    // the end side are still set up.
    if (t.Complete(&missing)) {
        std::shared_ptr<PictureSource> pictures;
        // The preview takes its pictures from a different source than an episode read from asset
        // packages.
        if (m.IsPreview()) {
            pictures = std::make_shared<PreviewPictures>(m);
        } else {
            pictures = std::make_shared<PackagePictures>(m);
        }
        m.slotBuilders = std::make_unique<SlotBuilder>(m, t, error, std::move(pictures));
    } else {
        platform::Log::Error("Episode screen: the layout has no " + missing + "; no slot is built");
    }
    EpisodeScreenParts parts;
    parts.screen = screen;
    parts.view = FocusView{m.parent_MovingPanel, screen->Ref<platform::ScrollView>("scrollView_View"),
                           screen->Ref<platform::ContentSizeFitter>("sizeFitter_MovingPanel")};
    if (auto* home = screen->Ref<platform::Button>("button_Home")) {
        // The hook is read at the click, not here, which is why the button can be connected before
        // WireEpisodeScreen has set it.
        home->AddClickHandler([self = platform::Handle<Manager_Episode>(&m)] {
            Manager_Episode* e = self.Get();
            if (e && e->hooks.onClickHome) e->hooks.onClickHome();
        });
    }
    EpisodeLoading* loading = nullptr;
    if (!m.IsPreview()) {
        // The loading and the end of the episode, on the controller's element so that they go
        // with the screen; the screen brings its own API client when none runs yet.
        if (!Manager_Request::instance()) m.element().Add<Manager_Request>().SetUp();
        loading = &m.element().Add<EpisodeLoading>(m);
        // Has to follow the creation of the request object above, since Bind hands it the
        // receivers for the downloads.
        loading->Bind(*screen);
        // The end side takes a reference to the loading, so the loading must be added first.
        auto& end = m.element().Add<EpisodeEnd>(m, *loading);
        end.Bind(*screen);
        parts.loading = loading;
        parts.end = &end;
    }
    // Wired before any opening starts, because loading and parsing report back through these
    // hooks.
    WireEpisodeScreen(m, parts);
    // The preview stops here; it has nothing to download and is not opened from this function.
    if (!loading) return;
    if (opening.devScript) {
        loading->Callback_DisableLoading();  // nothing to download
        OpenDevScript(m, *opening.devScript);
    } else if (opening.openEpisode) {
        // Copied and then cleared in the shared opening, so one screen alone uses the request and
        // later ones take the Begin branch. A development script is not cleared and opens on each
        // screen.
        const OpenEpisodeRequest request = *opening.openEpisode;
        opening.openEpisode.reset();
        const platform::Handle<EpisodeLoading> bar(loading);
        // Begin waits until the requested episode has been found; on failure the reason goes to
        // the error panel. Both callbacks use a handle because the answer may come after the
        // screen has been left.
        OpenRequestedEpisode(
            request, loading->Receivers(),
            [bar] {
                if (auto* l = bar.Get()) l->Begin();
            },
            [bar](const std::string& why) {
                if (auto* l = bar.Get()) l->ShowLoadingError(why);
            });
    } else {
        loading->Begin();
    }
}
}  // namespace

void RecordCompletion(Manager_Episode& m) {
    Episode* episode = m.CurrentEpisode();
    // Without a current episode nothing is reported, marked or saved.
    if (!episode) return;
    if (m.hooks.logCompleteEpisode) {
        m.hooks.logCompleteEpisode(Variables::idCurrentSerie, Variables::idCurrentSeason,
                                   Variables::idCurrentEpisode, episode->isaReplay);
    }
    if (SerieInfo* serie = User::CurrentSerie()) {
        // Changes the profile, so it comes before saveUser; in the same way the copy of the
        // globals below comes before saveSerie. Swapped, the files would miss this completion.
        serie->FinishEpisode(Variables::idCurrentSeason, Variables::idCurrentEpisode);
    }
    CopyVar(episode->D_Global_Current, episode->D_Global_Finish);
    if (m.hooks.saveUser) m.hooks.saveUser();
    if (m.hooks.saveSerie) m.hooks.saveSerie(Variables::serieSlug);
}

void LoadAssetPackages(Manager_Episode& m, const std::vector<std::filesystem::path>& packages) {
    m.loadedAssetPackage.clear();
    m.D_Assets.clear();
    for (const auto& path : packages) {
        // The number is the position the package will take, so a file that fails leaves no gap: if
        // the second of three cannot be opened, the third becomes number 1. The download path
        // instead keeps the catalogue's numbering.
        const int number = static_cast<int>(m.loadedAssetPackage.size());
        std::string error;
        auto bytes = platform::ReadFile(path);
        // A file that cannot be read skips Open and leaves error empty, which is why the message
        // below chooses between the two causes.
        auto package = bytes ? platform::AssetPackage::Open(std::move(*bytes), &error) : nullptr;
        if (!package) {
            platform::Log::Error("Asset package " + path.string() + " not opened: " +
                                 (bytes ? error : std::string("the file cannot be read")));
            continue;
        }
        // The names are read before the package is moved into the vector, as the local pointer is
        // null afterwards.
        for (const auto& name : package->Names()) m.D_Assets.try_emplace(name, number);
        m.loadedAssetPackage.push_back(std::move(package));
    }
}

namespace {
void OpenDevScript(Manager_Episode& m, const EpisodeDevScript& dev) {
    constexpr const char* kDevSerie = EpisodeDevScript::kSerie;
    Variables::serieSlug = kDevSerie;
    Variables::idCurrentSerie = kDevSerie;
    Variables::idCurrentSeason = "1";
    // A script called intro.xml gives the episode id "intro". Two scripts with the same file name
    // in different folders therefore share one reading state.
    Variables::idCurrentEpisode = dev.script.stem().string();

    // Texts already loaded are kept, so the given folder counts only when none have been read yet.
    if (Variables::localisation.is_null()) {
        ReadLocalisation(
            (dev.resDir.empty() ? platform::Settings::Get().ResDir() : dev.resDir) /
            "localisation.json");
    }
    // The profile entry the lobby would have made, so that an ending has something to mark.
    FirstStart::LoadOrCreateProfile();
    // Relies on the profile made just above. Here and below, try_emplace reuses an existing entry,
    // so earlier progress in this series is kept.
    SerieInfo& serie = Variables::user->D_SerieInfo.try_emplace(kDevSerie).first->second;
    serie.id = kDevSerie;
    SeasonInfo& season = serie.D_SeasonInfo.try_emplace("1").first->second;
    season.id = "1";
    EpisodeInfo& info = season.D_EpisodeInfo.try_emplace(Variables::idCurrentEpisode).first->second;
    info.id = Variables::idCurrentEpisode;
    // Only a closed episode is changed; any other state stays as the profile has it.
    if (info.state == Variables::EpisodeState::Close) info.state = Variables::EpisodeState::Continu;
    serie.currentSeason = Variables::idCurrentSeason;
    serie.currentEpisode = Variables::idCurrentEpisode;

    // The reading state, as the loading makes it: the saved one without its passages.
    if (LocalSaves::LoadSerie(kDevSerie) && Variables::currentSerie) {
        auto [it, added] = Variables::currentSerie->D_Episode.try_emplace(
            Variables::idCurrentEpisode, Variables::idCurrentEpisode, Variables::idCurrentSeason);
        Episode& saved = it->second;
        if (!added) {
            // The snapshot must be taken before the passages are cleared, since it keeps the
            // variables saved at the resume passage and they would be lost with them.
            m.KeepResumeSnapshot(saved);
            saved.D_Passage.clear();
            saved.D_Global_Init.clear();
            saved.D_Local_Init.clear();
        }
    } else {
        Variables::currentSerie = std::make_unique<Serie>(kDevSerie);
        Variables::currentSerie->D_Episode.try_emplace(
            Variables::idCurrentEpisode, Variables::idCurrentEpisode, Variables::idCurrentSeason);
    }
    // Both branches above have made sure of the entry, so at() finds it.
    Episode& episode = Variables::currentSerie->D_Episode.at(Variables::idCurrentEpisode);
    if (!episode.isaReplay) episode.isaReplay = Variables::isAReplay;
    LocalSaves::SaveSerie(kDevSerie);

    // Packages come before the script, as in the download path, but one that fails is only logged
    // and the script is still read.
    LoadAssetPackages(m, dev.packages);
    auto script = platform::ReadFile(dev.script);
    if (!script) {
        platform::Log::Error("Episode script " + dev.script.string() + " cannot be read");
        // The session, the profile entry and the reading state are already set at this point; just
        // the passages are absent.
        return;
    }
    m.ParseXml(std::move(*script));
}
}  // namespace

}  // namespace morvane
