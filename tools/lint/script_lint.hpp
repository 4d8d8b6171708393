#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "story/episode.hpp"
#include "story/script_reader.hpp"

namespace morvane::tools {

struct Finding {
    std::string kind;       // "malformed", "missing-link", "unreachable", "endless-loop",
                            // "restart-loop", "picture-case", "condition-can-fail"
    std::string passageId;  // "" when not about one passage
    int line = 0;
    std::string message;
};

// A "passage" element as the reading found it.
struct PassageElement {
    std::ptrdiff_t offset = 0;  // of its name, just after '<'
    std::string id;             // "" when it has none
};

struct Report {
    Episode episode{"lint", "lint"};   // the model as read (up to the fault, if any)
    std::optional<ScriptFault> fault;  // set when the script is malformed or not XML
    std::vector<Finding> findings;
    std::unordered_map<std::string, int> lines;  // passage id -> line of its element
    std::vector<PassageElement> passages;        // in document order
    // 0 clean, 1 findings, 2 malformed.
    int ExitCode() const { return fault ? 2 : findings.empty() ? 0 : 1; }
};

struct Options {
    char decimalSeparator = '.';
};

// Reads the script as the application does and checks its structure.
Report Check(std::string_view script, const Options& options = {});

// Check in two steps, for a tool that must not wait for the whole check before it can tell the
// readers: first the reading and the faults that keep a script from them ("malformed",
// "endless-loop", "restart-loop"), then the others (`CheckRest`), leaving the report as Check
// would.
Report CheckForReaders(std::string_view script, const Options& options = {});
void CheckRest(Report& report);

}  // namespace morvane::tools
