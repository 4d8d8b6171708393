// morvane-lint SCRIPT.xml [--json] [--decimal-comma] [--map OUT.svg]
// Exit status: 0 clean, 1 findings, 2 malformed or unreadable.
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "lint_json.hpp"
#include "platform/core/command_line.hpp"
#include "platform/core/files.hpp"
#include "platform/core/json_text.hpp"
#include "platform/core/log.hpp"
#include "script_lint.hpp"
#include "story_map.hpp"

int main(int argc, char** argv) {
    CLI::App app{
        "Checks an episode script: malformed elements, missing links, unreachable "
        "passages, endless stretches, picture names, conditions that can all fail."};
    // CLI11 binds these variables by reference: they keep their defaults until ParseCommandLine
    // runs, and they must outlive it.
    std::string path;
    bool json = false;
    bool decimalComma = false;
    std::string mapPath;
    app.add_option("script", path, "the episode script (XML)")->required();
    app.add_flag("--json", json, "print the model as read and the findings as JSON");
    app.add_flag("--decimal-comma", decimalComma,
                 "read margins and paddings as a device whose decimal separator is a comma");
    app.add_option("--map", mapPath, "also draw the passage graph with the findings as SVG");
    app.footer(
        "Exit status: 0 clean, 1 findings, 2 for a malformed or unreadable script, 2 for a bad "
        "command line.");
    // A returned code ends the run here with that status; without one, the options are filled in
    // and the work goes on.
    if (const auto code = platform::ParseCommandLine(app, argc, argv)) return *code;
    platform::Log::SetConsole(false);  // the lint prints its own report

    auto text = platform::ReadFile(path);
    // This message goes to stderr, so stdout stays empty even with --json when the script can't be
    // read.
    if (!text) {
        std::cerr << path << ": cannot read the file\n";
        return 2;
    }
    morvane::tools::Options options;
    options.decimalSeparator = decimalComma ? ',' : '.';
    const morvane::tools::Report report = morvane::tools::Check(*text, options);

    // Drawn before the report is printed, and for a malformed script too. A failed write ends with
    // 2 and prints no report, even if there are findings. Without --map the empty path skips the
    // call.
    if (!mapPath.empty() && !morvane::tools::WriteStoryMap(report, mapPath)) return 2;
    // JSON is tested before the fault because it carries the fault itself, under its error key.
    if (json) {
        // Scripts may hold bytes that are not UTF-8: shown as U+FFFD rather than refused.
        std::cout << platform::JsonText(morvane::tools::ToJson(report), 2) << "\n";
    } else if (report.fault) {
        // In text form a fault takes the place of the findings; any that the report holds appear
        // only with --json.
        std::cout << path << ":" << report.fault->line << ":" << report.fault->column
                  << ": malformed: " << report.fault->message << "\n";
        std::cout << path << ": " << report.episode.D_Passage.size()
                  << " passage(s) read before the fault\n";
    } else {
        // Gives lines such as a.xml:12: kind: passage "p1": message. With an empty passageId the
        // passage part drops out.
        for (const auto& f : report.findings) {
            std::cout << path << ":" << f.line << ": " << f.kind << ": "
                      << (f.passageId.empty() ? "" : "passage \"" + f.passageId + "\": ")
                      << f.message << "\n";
        }
        if (report.findings.empty()) {
            std::cout << path << ": " << report.episode.D_Passage.size()
                      << " passages, no findings\n";
        }
    }
    return report.ExitCode();
}
