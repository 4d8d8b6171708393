#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace platform {

// The preference store: integers by key, kept in "prefs.json" in the data directory.
// Every change is written at once, atomically, so an interrupted write keeps the old values.
class Prefs {
public:
    static Prefs& Get();

    // Reads the store of `dir`; a missing or damaged file gives an empty store.
    void Open(const std::filesystem::path& dir);
    bool HasKey(std::string_view key) const;
    int GetInt(std::string_view key, int fallback = 0) const;
    void SetInt(std::string_view key, int value);
    void DeleteKey(std::string_view key);
    const std::map<std::string, int, std::less<>>& Values() const { return values_; }

private:
    void Save();
    std::filesystem::path file_;
    std::map<std::string, int, std::less<>> values_;
};

}  // namespace platform
