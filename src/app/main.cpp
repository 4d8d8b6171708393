// The reader's command line: settings first, then one of the front ends.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "app/headless_driver.hpp"
#ifdef __EMSCRIPTEN__
#include "app/web_driver.hpp"
#else
#include "app/window_driver.hpp"
#endif
#include "catalogue/local_saves.hpp"
#include "platform/core/command_line.hpp"
#include "platform/core/files.hpp"
#include "platform/core/log.hpp"
#include "platform/core/prefs.hpp"
#include "platform/core/settings.hpp"
#include "platform/render/window.hpp"
#include "session/episode_screen.hpp"
#include "session/open_episode.hpp"
#include "story/screen_ids.hpp"
#include "story/variables.hpp"

// Settings come in layers, then the options are checked and handed to one front end, whose result
// becomes the exit status. Mistakes found here return 2 before a window or screen opens. The data
// directory has to be final before the log and the preferences are opened in it.
int main(int argc, char** argv) {
    CLI::App app{"Morvane, a reader of interactive illustrated stories"};
    bool headless = false, preview = false;
    std::string size, dataDir, api, input, layout, screen;
    std::vector<std::string> sets;
    int frames = 0;
    std::string windowShot;
    std::string episodeScript;
    std::vector<std::string> packages;
    std::string openEpisode;
    app.add_flag("--headless", headless, "Run without a window, driven by --input");
    app.add_flag("--preview", preview, "Open the preview screen");
    app.add_option("--size", size, "Screen size in pixels, WIDTHxHEIGHT");
    app.add_option("--data-dir", dataDir, "Data directory (saves, preferences, logs)");
    app.add_option("--api", api, "API base address");
    app.add_option("--input", input, "Input steps file (headless)");
    app.add_option("--layout", layout, "Open this layout file as the screen (demonstrations)");
    app.add_option("--screen", screen, "Open this screen: an index or a name");
    app.add_option("--frames", frames, "Close the window after this many frames (smoke tests)");
    app.add_option("--shot", windowShot, "Save the window's last frame as PNG when it closes");
    app.add_option("--set", sets, "Setting override key=value")->take_all();
    app.add_option("--episode-script", episodeScript,
                   "Open the episode screen on this script (series \"local\")");
    app.add_option("--open-episode", openEpisode,
                   "Open this episode as the lobby would: SERIES/SEASON/EPISODE (catalogue ids)");
    app.add_option("--package", packages, "Asset package loaded for --episode-script")->take_all();
    app.footer(
        "Exit status: 0 when every step ran, 1 when a step or the window shot failed, 2 for a bad "
        "command line or steps file, 3 when no window can open.");
    if (const auto code = platform::ParseCommandLine(app, argc, argv)) return *code;

    // Overrides are applied before the settings file too, so that --set resDir=… says where
    // that file is, and again after it, so that they win over it.
    auto& settings = platform::Settings::Get();
    std::string error;
    // Later writes win: the environment first, then each --set in the order given, then --data-dir
    // and --api, so --data-dir also beats a --set of dataDir. The first bad entry ends the pass
    // and leaves those before it applied.
    auto applyOverrides = [&](bool report) {
        settings.ApplyEnvironment();
        for (auto& kv : sets) {
            // Splits at the first '=', so a value may hold more of them: "a=b=c" sets a to "b=c".
            const auto eq = kv.find('=');
            if (eq == std::string::npos) {
                if (report)
                    std::fprintf(stderr, "morvane: --set expects key=value, got %s\n", kv.c_str());
                return false;
            }
            if (!settings.Set(kv.substr(0, eq), kv.substr(eq + 1), &error)) {
                if (report) std::fprintf(stderr, "morvane: %s\n", error.c_str());
                return false;
            }
        }
        if ((!dataDir.empty() && !settings.Set("dataDir", dataDir, &error)) ||
            (!api.empty() && !settings.Set("apiBase", api, &error))) {
            if (report) std::fprintf(stderr, "morvane: %s\n", error.c_str());
            return false;
        }
        return true;
    };
    // The result is dropped and nothing is printed, since the second pass meets the same bad
    // override and reports it; printing here as well would show it twice.
    applyOverrides(false);
    // A settings file that cannot be read is only a warning, and the run goes on without it.
    if (!settings.LoadJsonFile(settings.ResDir() / "settings.json", &error)) {
        platform::Log::Warning("Settings file not read: " + error);
    }
    if (!applyOverrides(true)) return 2;
    // DataDir is final only now, since the file or an override may have moved it.
    platform::Log::OpenFile(settings.DataDir() / "morvane.log");
    if (const auto stale = platform::RemoveStaleTemporaries(settings.DataDir()); stale > 0) {
        platform::Log::Info("Removed " + std::to_string(stale) +
                            " temporary files left by an earlier run");
    }
    platform::Log::SetBuffered(true);  // a line a passage, written once a frame
    // Saves are compressed and written beside the frames; every one is on disk before exit.
    morvane::LocalSaves::SetBackground(true);
    // The destructor runs on each return below, after the front end has finished, so the early
    // returns wait for the writes too. Leaving through std::exit would skip it, as that does not
    // destroy locals.
    struct WaitForSaves {
        ~WaitForSaves() { morvane::LocalSaves::WaitForWrites(); }
    } waitForSaves;
    morvane::Variables::Reset();  // the server addresses follow the "apiBase" setting

    morvane::HeadlessOptions options;
    if (!size.empty()) {
        const auto parsed = platform::ParseWindowSize(size);
        if (!parsed) {
            std::fprintf(stderr, "morvane: --size expects WIDTHxHEIGHT, got %s\n", size.c_str());
            return 2;
        }
        options.width = parsed->width;
        options.height = parsed->height;
    }
    platform::Prefs::Get().Open(settings.DataDir());
    options.input = input;
    options.layout = layout;
    // --preview wins over --screen; a --layout wins over both, later, in ScreenHost.
    options.screen = preview ? morvane::ScreenIds::kPreview : screen;
    options.resDir = settings.ResDir();
    if (!openEpisode.empty()) {
        options.opening.openEpisode = morvane::OpenEpisodeRequest::Parse(openEpisode);
        // One message covers two mistakes: a value that does not parse, and --episode-script given
        // as well, for which the text gets its second half.
        if (!options.opening.openEpisode || !episodeScript.empty()) {
            std::fprintf(stderr, "morvane: --open-episode expects SERIES/SEASON/EPISODE%s\n",
                         episodeScript.empty() ? "" : " and no --episode-script");
            return 2;
        }
        // Only a default: a screen chosen by --screen or --preview stays. The index travels as
        // text, and ScreenHost::ScreenIndex turns the digits back into a number.
        if (options.screen.empty()) options.screen = std::to_string(morvane::ScreenIds::kEpisode);
    }
    if (!episodeScript.empty()) {
        options.opening.devScript = morvane::EpisodeDevScript{
            episodeScript, {packages.begin(), packages.end()}, options.resDir};
        if (options.screen.empty()) options.screen = std::to_string(morvane::ScreenIds::kEpisode);
    } else if (!packages.empty()) {
        std::fprintf(stderr, "morvane: --package needs --episode-script\n");
        return 2;
    }
    if (!headless) {
        // Without --size a window takes its size from the settings, while a headless run keeps the
        // 1080x1920 of HeadlessOptions and so does not vary with them.
        if (size.empty()) {
            options.width = settings.windowWidth;
            options.height = settings.windowHeight;
        }
#ifdef __EMSCRIPTEN__
        return morvane::RunWeb(options);
#else
        // Only this front end is given --frames and --shot; 0 frames means no limit.
        return morvane::RunWindow(options, frames, windowShot);
#endif
    }
    return morvane::RunHeadless(options);
}
