// morvane-preview SCRIPT.xml --pictures DIR [--host 127.0.0.1] [--socket-port 2567]
//   [--http-port 2568] [--page-port 2569]
#include <csignal>
#include <iostream>

#include <CLI/CLI.hpp>
#include <boost/asio/signal_set.hpp>

#include "platform/core/command_line.hpp"
#include "platform/core/log.hpp"
#include "preview_tool.hpp"

// Reads the command line into ToolOptions, starts the preview tool and runs the io_context until
// SIGINT or SIGTERM. The defaults shown in the help are the ones ToolOptions starts with. The tool
// refers to the io_context, so it is built after it and destroyed before it.
int main(int argc, char** argv) {
    CLI::App app{
        "Live preview for authors: pushes the script to connected readers on every save, "
        "serves its pictures and a page with the story map."};
    morvane::tools::ToolOptions options;
    app.add_option("script", options.script, "the episode script (XML)")
        ->required()
        ->check(CLI::ExistingFile);
    app.add_option("--pictures", options.pictures, "the folder the script's pictures are in")
        ->required()
        ->check(CLI::ExistingDirectory);
    app.add_option("--host", options.host, "address to listen on (0.0.0.0 for other machines)")
        ->capture_default_str();
    app.add_option("--socket-port", options.socketPort, "readers' WebSocket port; 0 picks one")
        ->capture_default_str();
    app.add_option("--http-port", options.httpPort, "pictures' HTTP port; 0 picks one")
        ->capture_default_str();
    app.add_option("--page-port", options.pagePort, "the author's page port; 0 picks one")
        ->capture_default_str();
    app.footer(
        "Exit status: 0 after SIGINT/SIGTERM, 1 when a port cannot be listened on or the script's "
        "folder cannot be watched, 2 for a bad command line.");
    // The test is whether there is a code at all, so a code of 0 ends the program here too.
    if (const auto code = platform::ParseCommandLine(app, argc, argv)) return *code;
    platform::Log::SetConsole(false);  // the tool prints its own report

    boost::asio::io_context io;
    morvane::tools::PreviewTool tool(io, options, std::cout);
    std::string error;
    if (!tool.Start(&error)) {
        std::cerr << "morvane-preview: " << error << "\n";
        return 1;
    }
    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    // Runs inside io.run() on this thread, so it cannot interrupt a Reload. Stopping the tool is
    // not enough: the file watch still has a read pending, which would keep run() from returning.
    signals.async_wait([&](const boost::system::error_code&, int) {
        tool.Stop();
        io.stop();
    });
    io.run();
    return 0;
}
