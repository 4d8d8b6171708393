#pragma once
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace testing_support {

// The rows of a morvane-server events database (SQLite), in the order stored: user_pseudo_id,
// name, value. Empty when the file cannot be read.
inline std::vector<std::tuple<std::string, std::string, std::string>> StoredEvents(
    const std::filesystem::path& db) {
    std::vector<std::tuple<std::string, std::string, std::string>> rows;
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(handle, "SELECT user_pseudo_id, name, value FROM events ORDER BY rowid",
                           -1, &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            auto text = [st](int i) {
                return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
            };
            rows.emplace_back(text(0), text(1), text(2));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(handle);
    return rows;
}

}  // namespace testing_support
