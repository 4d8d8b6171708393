// morvane-save dump FILE.cmp | morvane-save build FILE.json FILE.cmp
#include <cstdio>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "catalogue/save_format.hpp"
#include "platform/core/command_line.hpp"
#include "platform/core/files.hpp"
#include "platform/core/json_text.hpp"
#include "save_json.hpp"

using namespace morvane;
using json = nlohmann::ordered_json;

namespace {

// Converts save files to JSON and back. Dump tries the file as a User and then as a Serie, and
// prints whichever loads; Build picks the type by the JSON's top member, then serializes,
// compresses and writes it. Failures in either go through Fail, which reports the file with the
// cause on stderr and returns 1, so that callers can pass its result on as the exit status.
int Fail(const std::string& file, const std::string& message) {
    std::cerr << "morvane-save: " << file << ": " << message << "\n";
    return 1;
}

int Dump(const std::string& path) {
    const auto file = platform::ReadFile(path);
    if (!file) return Fail(path, "cannot read the file");
    // Loaded as the reader loads it, so damage is refused before the file is inflated whole.
    std::string error, serieError;
    json out;
    User user;
    Serie serie;
    // Each attempt keeps its own error. If both fail, the first is shown, unless it says "not a
    // User": then the second attempt's error tells more about the file.
    if (SaveFormat::Load(*file, user, &error))
        out = tools::ToJson(user);
    else if (SaveFormat::Load(*file, serie, &serieError))
        out = tools::ToJson(serie);
    else
        return Fail(path, error.find("not a User") != std::string::npos ? serieError : error);
    std::cout << platform::JsonText(out, 2) << "\n";
    return 0;
}

int Build(const std::string& in, const std::string& outPath) {
    const auto text = platform::ReadFile(in);
    if (!text) return Fail(in, "cannot read the file");
    std::string stream;
    // Both the parser and the conversions throw on bad input; the catch turns either into a
    // message and status 1.
    try {
        const json j = json::parse(*text);
        // contains() is false for anything but an object, so a list or a number ends at the
        // message below. If both members are there, "User" wins.
        if (j.contains("User"))
            stream = SaveFormat::Serialize(tools::UserFromJson(j));
        else if (j.contains("Serie"))
            stream = SaveFormat::Serialize(tools::SerieFromJson(j));
        else
            return Fail(in, "expected an object with a \"User\" or \"Serie\" member");
    } catch (const std::exception& e) {
        return Fail(in, e.what());
    }
    std::string file, error;
    // The output is touched only after the whole stream is built and compressed, so faulty JSON
    // leaves an existing file as it was.
    if (!SaveFormat::Compress(stream, file, &error)) return Fail(outPath, error);
    if (!platform::WriteFileAtomic(outPath, file, &error)) return Fail(outPath, error);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Reads and writes the reader's save files (user.cmp, serie.cmp)"};
    // Exactly one subcommand is required, so when it is not dump below, it must be build.
    app.require_subcommand(1);
    std::string dumpFile, jsonFile, cmpFile;
    auto* dump = app.add_subcommand("dump", "print a save file as JSON");
    dump->add_option("FILE", dumpFile, "save file (.cmp)")->required();
    auto* build = app.add_subcommand("build", "write a save file from JSON");
    build->add_option("JSON", jsonFile, "JSON as printed by dump")->required();
    build->add_option("FILE", cmpFile, "save file to write (.cmp)")->required();
    app.footer(
        "Exit status: 0 done, 1 when a file cannot be read, is damaged or cannot be written, "
        "2 for a bad command line.");
    if (const auto code = platform::ParseCommandLine(app, argc, argv)) return *code;
    if (*dump) return Dump(dumpFile);
    return Build(jsonFile, cmpFile);
}
