#include "platform/core/device.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <random>

#include "platform/core/files.hpp"
#include "platform/core/log.hpp"
#include "platform/core/settings.hpp"

#ifndef MORVANE_VERSION
// Fallback for builds that do not define the version.
#define MORVANE_VERSION "0.0.0"
#endif

namespace platform {
namespace {
struct DeviceState {
    int width = 1080;
    int height = 1920;
    std::function<void(const std::string&)> opener;
    std::string id;
};
DeviceState& State() {
    static DeviceState s;
    return s;
}
// Lowercases the first two characters and accepts them only if both are letters: "de_DE.UTF-8"
// gives "de", while "C.UTF-8" gives "" because of the dot. An empty result sends Language() on to
// its next candidate.
std::string CodeOf(std::string_view locale) {
    if (locale.size() < 2 || locale == "C" || locale.starts_with("POSIX")) return "";
    std::string code;
    for (char c : locale.substr(0, 2))
        code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::isalpha(static_cast<unsigned char>(code[0])) &&
                   std::isalpha(static_cast<unsigned char>(code[1]))
               ? code
               : "";
}
}  // namespace

std::string Device::Language() {
    if (auto code = CodeOf(Settings::Get().language); !code.empty()) return code;
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* v = std::getenv(var); v && *v) {
            if (auto code = CodeOf(v); !code.empty()) return code;
        }
    }
    return "en";
}

char Device::DecimalSeparator() {
    return Settings::Get().DecimalSeparator();
}

std::string Device::AppVersion() {
    return MORVANE_VERSION;
}

std::string Device::Identifier() {
    auto& s = State();
    if (!s.id.empty()) return s.id;
    const auto file = Settings::Get().DataDir() / "device-id";
    // A file of any other length counts as absent, and a new identifier replaces it.
    if (auto text = ReadFile(file); text && text->size() == 32) {
        s.id = *text;
        return s.id;
    }
    std::random_device rd;
    std::uniform_int_distribution<int> digit(0, 15);
    for (int i = 0; i < 32; ++i) s.id += "0123456789abcdef"[digit(rd)];
    // The result is not checked: if the write fails, the cached id still serves this run.
    WriteFileAtomic(file, s.id);
    return s.id;
}

int Device::ScreenWidth() {
    return State().width;
}
int Device::ScreenHeight() {
    return State().height;
}
void Device::SetScreenSize(int width, int height) {
    State().width = width;
    State().height = height;
}

void Device::OpenUrl(std::string_view url) {
    Log::Info("Open URL " + std::string(url));
    // Addresses come from server documents; no opener is handed a line break or an escape.
    if (std::any_of(url.begin(), url.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u < 0x20 || u == 0x7f;
        })) {
        Log::Warning("Not opened: the address holds a control character");
        return;
    }
    if (State().opener) State().opener(std::string(url));
}

void Device::SetUrlOpener(std::function<void(const std::string&)> opener) {
    State().opener = std::move(opener);
}

}  // namespace platform
