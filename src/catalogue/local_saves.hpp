#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace morvane {

// The profile and series save files in the data directory. Manager_Request's four operations
// are these; the saving flags live here until it takes them over.
class LocalSaves {
public:
    static inline bool isSavingUser = false;
    static inline bool isSavingSerie = false;

    // Writes Variables::user to D/user.cmp; a failure is logged and the old save stays.
    static void SaveUser();
    // Reads D/user.cmp into Variables::user; false when there is none or it is unreadable
    // (an unreadable file is kept aside as user.cmp.damaged, or .damaged.2, ..., never over
    // an earlier one, and reported once through TakeDamagedSaves).
    static bool LoadUser();
    static void SaveSerie(const std::string& serieId);
    static bool LoadSerie(const std::string& serieId);

    // In the background (the reader), a save is serialised at once and compressed and written
    // by one writer thread, in the order asked: a save still waiting when the same file is saved
    // again is replaced by the newer one. Loads, a change of data directory and WaitForWrites
    // wait for what is pending; the reader waits before it exits. Where no thread can start
    // (the web reader has none), saves are written at once as without it.
    static void SetBackground(bool on);
    static void WaitForWrites();

    // The data directory (default: the "dataDir" setting).
    static void SetDataDir(std::filesystem::path dir) {
        WaitForWrites();
        dataDir_ = std::move(dir);
    }
    static std::filesystem::path DataDir();
    // Nothing is saved or loaded while the screen on the stage is "WIP_Socket"
    // (OnPreviewScreen, story/active_screen.hpp).

    // A save that could not be read, for the screen to tell the reader once. `keptAs` is the
    // name it was moved to; empty when it could not be moved, in which case it stays in place
    // and no save of this run writes over it.
    struct DamagedSave {
        std::string what;  // "profile" or "series S"
        std::filesystem::path file, keptAs;
    };
    // The damaged saves met since the last call, each given once a run. They stay listed in
    // D/damaged-saves.json, and are given again by the next run, until DamagedSavesTold.
    static std::vector<DamagedSave> TakeDamagedSaves();
    // The reader has seen (and dismissed) what TakeDamagedSaves gave: no run gives it again.
    static void DamagedSavesTold();

    static constexpr const char* kDamagedSuffix = ".damaged";
    static constexpr const char* kDamagedList = "damaged-saves.json";

private:
    friend struct SaveGuard;
    struct Untold {
        DamagedSave save;
        bool given = false;  // by TakeDamagedSaves, in this run
    };
    static inline std::filesystem::path dataDir_;
    static inline std::filesystem::path untoldDir_;  // the data directory untold_ was read from
    static inline std::vector<Untold> untold_;
    static inline std::vector<std::filesystem::path> held_;  // damaged files left in place
};

}  // namespace morvane
