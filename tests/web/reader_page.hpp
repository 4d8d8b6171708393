#pragma once
// The built web reader (make web) and what its page tells the tests.
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "common/browser.hpp"

namespace web_test {

namespace fs = std::filesystem;
using json = nlohmann::json;

inline const fs::path kWeb = fs::path(MORVANE_SOURCE_DIR) / "build" / "web";
inline bool Built() {
    return fs::exists(kWeb / "morvane.html") && fs::exists(kWeb / "morvane.wasm");
}

// A file of the page's file system as text, or null when it cannot be read.
inline json PageFile(testing_support::Browser& browser, const std::string& path) {
    return browser.Eval("(() => { try { return FS.readFile(" + json(path).dump() +
                        ", {encoding: 'utf8'}); } catch (e) { return null; } })()");
}

}  // namespace web_test
