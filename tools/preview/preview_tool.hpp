#pragma once
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include <boost/asio/io_context.hpp>

#include "author_page.hpp"
#include "file_watch.hpp"
#include "lint/script_lint.hpp"
#include "push_server.hpp"

namespace morvane::tools::server {
class HttpServer;
}

namespace morvane::tools {

struct ToolOptions {
    std::filesystem::path script;
    std::filesystem::path pictures;
    std::string host = "127.0.0.1";
    int socketPort = 2567;  // readers' WebSocket
    int httpPort = 2568;    // pictures
    int pagePort = 2569;    // the author's page
    bool drawMap = true;
};

// morvane-preview: watches the script, checks each saved version with the linter, pushes those
// the reader can play to every connected reader, serves the pictures folder and the author's
// page. Everything but the two HTTP servers and the story map runs on `io`.
class PreviewTool {
public:
    PreviewTool(boost::asio::io_context& io, ToolOptions options, std::ostream& out);
    ~PreviewTool();
    PreviewTool(const PreviewTool&) = delete;
    PreviewTool& operator=(const PreviewTool&) = delete;

    // Binds the three servers, reads the script once and starts watching it.
    bool Start(std::string* error);
    void Stop();
    // Reads the script again; what the file watch calls.
    void Reload();

    int SocketPort() const { return push_.Port(); }
    int HttpPort() const { return httpPort_; }
    int PagePort() const { return page_.Port(); }

private:
    struct MapJob;
    bool ServePictures(std::string* error);
    // Off `io`, so that the push's writes never wait for them: the rest of the linter and the
    // report of every version, in order, then the page's state (through DrawMaps when drawn).
    void Reports();
    void PrintReport(MapJob& job);
    // Draws the latest version's map off `io`, so readers never wait for the layout, and
    // publishes the page's state once it is drawn.
    void DrawMaps();
    void Print(const std::string& lines);

    ToolOptions options_;
    std::ostream& out_;
    PushServer push_;
    FileWatch watch_;
    AuthorPage page_;
    std::unique_ptr<server::HttpServer> pictures_;
    std::thread picturesThread_;
    int httpPort_ = 0;
    std::optional<std::string> text_;    // the script as last read
    std::optional<std::string> pushed_;  // the script as last pushed
    std::string focus_;                  // the last focus pushed

    std::mutex printMutex_;  // the report's and the map's threads print
    struct MapJob {
        Report report;
        PageState state;
        std::size_t readers = 0;  // the push's, for the report
    };
    std::thread reportThread_;
    std::mutex reportMutex_;
    std::condition_variable reportWake_, reported_;
    std::deque<std::unique_ptr<MapJob>> reportJobs_;  // versions waiting for their report
    std::size_t reportsQueued_ = 0, reportsDone_ = 0;
    bool reportStop_ = false;
    std::thread mapThread_;
    std::mutex mapMutex_;
    std::condition_variable mapWake_;
    std::unique_ptr<MapJob> mapJob_;  // the latest version waiting for its map
    bool mapStop_ = false;
};

// The "xml" message of a script and its focus ("" for none), escaped in one pass.
std::string ScriptMessage(std::string_view script, const std::string& focus);
// The same in two steps, so that the script can be escaped before its focus is known: the
// message up to its focus, then the end appended.
std::string ScriptMessageStart(std::string_view script);
void EndScriptMessage(std::string& start, const std::string& focus);

// Which findings keep a script from the readers: those that stop it from being read at all, or
// that would send the reader's walk round for ever.
bool HoldsBack(const std::string& findingKind);

}  // namespace morvane::tools
