#pragma once
#include <optional>

#include <CLI/CLI.hpp>

namespace platform {

// Parses a command line the way every executable of the project documents it: help prints and
// gives 0, a bad command line prints the parser's message and gives 2 (not the parser's own
// code). nullopt when the program goes on.
inline std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
        return std::nullopt;
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;
    }
}

}  // namespace platform
