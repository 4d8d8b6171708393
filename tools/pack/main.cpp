// morvane-pack PICTURES_DIR OUT.pkg: builds an asset package from a folder of pictures.
#include <cstdio>

#include <CLI/CLI.hpp>

#include "package_builder.hpp"
#include "platform/core/command_line.hpp"

// Parses the arguments, hands the folder to BuildPackage and turns its result into an exit status.
// Errors and skipped files go to standard error, the summary to standard output.
int main(int argc, char** argv) {
    CLI::App app{"Builds a Morvane asset package from a folder of pictures"};
    std::string folder, out;
    app.add_option("PICTURES_DIR", folder, "folder of pictures (png, jpg, ...)")->required();
    app.add_option("OUT", out, "package file to write")->required();
    app.footer(
        "Exit status: 0 when the package is written, 1 when it cannot be (unreadable folder, "
        "names that collide), 2 for a bad command line.");
    // A returned code ends the program at once, before any package work starts.
    if (const auto code = platform::ParseCommandLine(app, argc, argv)) return *code;

    morvane::tools::PackResult result;
    std::string error;
    if (!morvane::tools::BuildPackage(folder, out, &result, &error)) {
        std::fprintf(stderr, "morvane-pack: %s\n", error.c_str());
        return 1;
    }
    // Skipped files are reported but do not count as failure: the status stays 0.
    for (const auto& name : result.skipped) {
        std::fprintf(stderr, "morvane-pack: skipped %s (not a picture)\n", name.c_str());
    }
    std::printf("%s: %zu assets\n", out.c_str(), result.assets.size());
    return 0;
}
