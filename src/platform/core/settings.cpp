#include "platform/core/settings.hpp"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/core/files.hpp"

#ifndef MORVANE_DEFAULT_RES_DIR
// Used when the build defines no directory; being relative, it resolves against the working
// directory.
#define MORVANE_DEFAULT_RES_DIR "res"
#endif

namespace platform {
namespace {

using Member = std::variant<std::string Settings::*, int Settings::*, double Settings::*>;
// Ties a setting's external name to a member pointer. The type held by the variant selects the
// parser in Set.
struct Field {
    const char* name;
    Member member;
};

const Field kFields[] = {
    {"apiBase", &Settings::apiBase},
    {"storeUrl", &Settings::storeUrl},
    {"makerStoreUrl", &Settings::makerStoreUrl},
    {"otherAppStoreUrl", &Settings::otherAppStoreUrl},
    {"socialUrl", &Settings::socialUrl},
    {"supportMail", &Settings::supportMail},
    {"webHost", &Settings::webHost},
    {"analyticsUrl", &Settings::analyticsUrl},
    {"dataDir", &Settings::dataDir},
    {"resDir", &Settings::resDir},
    {"language", &Settings::language},
    {"decimalSeparator", &Settings::decimalSeparator},
    {"fontRegular", &Settings::fontRegular},
    {"fontBold", &Settings::fontBold},
    {"windowWidth", &Settings::windowWidth},
    {"windowHeight", &Settings::windowHeight},
    {"connectTimeout", &Settings::connectTimeout},
    {"processingTimeout", &Settings::processingTimeout},
    {"stallTimeout", &Settings::stallTimeout},
    {"previewHost", &Settings::previewHost},
    {"previewSocketPort", &Settings::previewSocketPort},
    {"previewHttpPort", &Settings::previewHttpPort},
    {"failServices", &Settings::failServices},
};

// Returns false so that callers can report and fail in one statement; a null error pointer drops
// the text.
bool Err(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

}  // namespace

Settings& Settings::Get() {
    static Settings settings;
    return settings;
}

bool Settings::Set(std::string_view key, std::string_view value, std::string* error) {
    for (const auto& f : kFields) {
        if (key != f.name) continue;
        if (auto* s = std::get_if<std::string Settings::*>(&f.member)) {
            this->*(*s) = std::string(value);
            if (key == "decimalSeparator" && value != "." && value != ",")
                return Err(error, "setting decimalSeparator must be \".\" or \",\"");
            return true;
        }
        if (auto* i = std::get_if<int Settings::*>(&f.member)) {
            int v = 0;
            auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
            // The whole text must be consumed: "12px" stops at "p" and is refused, as is a number
            // that does not fit an int. The field is assigned only after this check.
            if (ec != std::errc() || p != value.data() + value.size())
                return Err(error, "setting " + std::string(key) + " needs a whole number");
            this->*(*i) = v;
            return true;
        }
        auto d = std::get<double Settings::*>(f.member);
        char* end = nullptr;
        // strtod needs a terminated string, which a string_view does not promise. Empty text needs
        // its own test below, because there the end pointer equals the end of the text.
        const std::string text(value);
        const double v = std::strtod(text.c_str(), &end);
        if (text.empty() || end != text.c_str() + text.size())
            return Err(error, "setting " + std::string(key) + " needs a number");
        this->*d = v;
        return true;
    }
    return Err(error, "unknown setting " + std::string(key));
}

bool Settings::LoadJsonText(std::string_view text, std::string* error) {
    auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return Err(error, "settings are not a JSON object");
    // Loading stops at the first bad entry, and settings applied before it stay in force.
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        std::string value;
        // Numbers become text so that Set can check them against the field's type. An integer 800
        // becomes "800", while 1.5 becomes "1.500000", which a double field accepts and an int
        // field refuses.
        if (it->is_string())
            value = it->get<std::string>();
        else if (it->is_number_integer())
            value = std::to_string(it->get<long long>());
        else if (it->is_number())
            value = std::to_string(it->get<double>());
        else
            return Err(error, "setting " + it.key() + " must be a string or a number");
        if (!Set(it.key(), value, error)) return false;
    }
    return true;
}

bool Settings::LoadJsonFile(const std::filesystem::path& path, std::string* error) {
    auto text = ReadFile(path);
    if (!text) return Err(error, "cannot read " + path.string());
    // Collected locally so that the path can be put in front of the message.
    std::string e;
    if (!LoadJsonText(*text, &e)) return Err(error, path.string() + ": " + e);
    return true;
}

std::string Settings::EnvironmentName(std::string_view key) {
    std::string name = "MORVANE_";
    for (char c : key) {
        // Each capital starts a new word, so connectTimeout gives CONNECT_TIMEOUT after the
        // prefix. The casts matter because the character functions are undefined for negative char
        // values.
        if (std::isupper(static_cast<unsigned char>(c))) name += '_';
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

void Settings::ApplyEnvironment() {
    for (const auto& f : kFields) {
        // Unset variables are skipped, but one set to empty is still passed on: it clears a plain
        // string field and is refused by a numeric one. Errors are not reported here.
        if (const char* v = std::getenv(EnvironmentName(f.name).c_str())) Set(f.name, v);
    }
}

std::vector<std::string> Settings::Keys() {
    std::vector<std::string> keys;
    for (const auto& f : kFields) keys.emplace_back(f.name);
    return keys;
}

// The first non-empty choice wins: the setting, XDG_DATA_HOME, HOME, then a directory relative to
// the working directory.
std::filesystem::path Settings::DataDir() const {
    std::filesystem::path dir;
    if (!dataDir.empty()) {
        dir = dataDir;
    } else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        dir = std::filesystem::path(xdg) / "morvane";
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        dir = std::filesystem::path(home) / ".local/share/morvane";
    } else {
        dir = "morvane-data";
    }
    std::error_code ec;
    // The error code keeps a failure from throwing; the path is returned either way, so callers
    // cannot assume that the directory exists.
    std::filesystem::create_directories(dir, ec);
    return dir;
}

std::filesystem::path Settings::ResDir() const {
    return resDir.empty() ? std::filesystem::path(MORVANE_DEFAULT_RES_DIR)
                          : std::filesystem::path(resDir);
}

}  // namespace platform
