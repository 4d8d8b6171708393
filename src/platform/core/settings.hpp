#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Application settings: defaults, then res/settings.json, then MORVANE_* environment
// variables (apiBase -> MORVANE_API_BASE), then the command line (--set key=value).
struct Settings {
    std::string apiBase = "http://127.0.0.1:8080/";  // ends in a slash
    std::string storeUrl;                            // this application's page in the store
    std::string makerStoreUrl;                       // the maker's developer page in the store
    std::string otherAppStoreUrl;  // the store page of the maker's other application
    std::string socialUrl;         // the product's page on the social network
    std::string supportMail;
    std::string webHost;       // host of the terms and policy documents
    std::string analyticsUrl;  // optional collector; events always go to the data directory
    std::string dataDir;       // empty: $XDG_DATA_HOME/morvane or ~/.local/share/morvane
    std::string resDir;        // empty: the source tree's res/
    std::string language;      // device language code; empty: from the locale
    std::string decimalSeparator = ".";  // the device's number format: "." or ","
    std::string fontRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::string fontBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    int windowWidth = 540;
    int windowHeight = 960;
    double connectTimeout = 10;     // seconds before a connection attempt gives up
    double processingTimeout = 60;  // seconds a request may take in all
    double stallTimeout = 10;       // seconds without a byte before a transfer counts as stalled
    std::string previewHost = "127.0.0.1";
    int previewSocketPort = 2567;
    int previewHttpPort = 2568;
    // Service stand-ins told to fail, comma-separated: "analytics" (its dependency check),
    // "social" (its initialisation).
    std::string failServices;

    static Settings& Get();

    // Sets one setting by its JSON name; false with a message for an unknown key or bad value.
    bool Set(std::string_view key, std::string_view value, std::string* error = nullptr);
    bool LoadJsonFile(const std::filesystem::path& path, std::string* error = nullptr);
    bool LoadJsonText(std::string_view text, std::string* error = nullptr);
    // Applies MORVANE_* variables of the environment.
    void ApplyEnvironment();
    static std::vector<std::string> Keys();
    static std::string EnvironmentName(std::string_view key);

    std::filesystem::path DataDir() const;  // created on first use
    std::filesystem::path ResDir() const;
    char DecimalSeparator() const { return decimalSeparator == "," ? ',' : '.'; }
};

}  // namespace platform
