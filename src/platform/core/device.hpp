#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Facts about the device the reader runs on.
struct Device {
    // Two-letter language code: the "language" setting, else the locale (LC_ALL, LC_MESSAGES,
    // LANG), else "en".
    static std::string Language();
    static char DecimalSeparator();
    static std::string AppVersion();
    // Random identifier made once and kept in the data directory.
    static std::string Identifier();
    static int ScreenWidth();
    static int ScreenHeight();
    static void SetScreenSize(int width, int height);

    // Opens an address with the device (browser, mail client, store). The front end sets the
    // opener; without one the address is only logged. One holding a control character (a line
    // break, an escape) is logged and never opened.
    static void OpenUrl(std::string_view url);
    static void SetUrlOpener(std::function<void(const std::string&)> opener);
};

}  // namespace platform
