#pragma once
#include <optional>
#include <string>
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

struct Report {
    Episode episode{"lint", "lint"};   // the model as read (up to the fault, if any)
    std::optional<ScriptFault> fault;  // set when the script is malformed or not XML
    std::vector<Finding> findings;
    // 0 clean, 1 findings, 2 malformed.
    int ExitCode() const { return fault ? 2 : findings.empty() ? 0 : 1; }
};

struct Options {
    char decimalSeparator = '.';
};

// Reads the script as the application does and checks its structure.
Report Check(std::string_view script, const Options& options = {});

}  // namespace morvane::tools
