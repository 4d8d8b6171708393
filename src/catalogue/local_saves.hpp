#pragma once
#include <filesystem>
#include <functional>
#include <string>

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
    // (an unreadable file is kept aside as user.cmp.damaged).
    static bool LoadUser();
    static void SaveSerie(const std::string& serieId);
    static bool LoadSerie(const std::string& serieId);

    // The data directory (default: the "dataDir" setting).
    static void SetDataDir(std::filesystem::path dir) { dataDir_ = std::move(dir); }
    static std::filesystem::path DataDir();
    // Nothing is saved or loaded while the screen on the stage is "WIP_Socket". Tests may
    // name the active screen here instead.
    static inline std::function<std::string()> activeScreen;

    static constexpr const char* kDamagedSuffix = ".damaged";

private:
    static inline std::filesystem::path dataDir_;
};

}  // namespace morvane
