#include "preview_tool.hpp"

#include "http_server.hpp"
#include "url.hpp"

#include <algorithm>

#include "edit_focus.hpp"
#include "lint/script_lint.hpp"
#include "lint/story_map.hpp"
#include "platform/core/files.hpp"
#include "platform/core/json_text.hpp"
#include "static_files.hpp"

namespace morvane::tools {
namespace fs = std::filesystem;

bool HoldsBack(const std::string& kind) {
    return kind == "malformed" || kind == "endless-loop" || kind == "restart-loop";
}

std::string ScriptMessage(std::string_view script, const std::string& focus) {
    std::string message;
    message.reserve(script.size() + script.size() / 8 + focus.size() + 64);
    message += R"({"type":"xml","data":)";
    platform::AppendJsonString(message, script);
    if (!focus.empty()) {
        message += R"(,"focus":)";
        platform::AppendJsonString(message, focus);
    }
    message += '}';
    return message;
}

PreviewTool::PreviewTool(boost::asio::io_context& io, ToolOptions options, std::ostream& out)
    : options_(std::move(options)), out_(out), push_(io), watch_(io, options_.script) {
    push_.log = [this](const std::string& line) { Print(line + "\n"); };
}

void PreviewTool::Print(const std::string& lines) {
    std::lock_guard lock(printMutex_);
    out_ << lines << std::flush;
}

PreviewTool::~PreviewTool() {
    Stop();
}

bool PreviewTool::Start(std::string* error) {
    if (!push_.Listen(options_.host, static_cast<unsigned short>(options_.socketPort), error) ||
        !ServePictures(error) || !page_.Listen(options_.host, options_.pagePort, error)) {
        return false;
    }
    Print("Readers: ws://" + options_.host + ":" + std::to_string(push_.Port()) + "/\n" +
          "Pictures: http://" + options_.host + ":" + std::to_string(httpPort_) + "/ from " +
          options_.pictures.string() + "\n" + "Author's page: http://" + options_.host + ":" +
          std::to_string(page_.Port()) + "/\n");
    if (options_.drawMap) mapThread_ = std::thread([this] { DrawMaps(); });
    Reload();
    return watch_.Start([this] { Reload(); }, error);
}

void PreviewTool::Stop() {
    {
        std::lock_guard lock(mapMutex_);
        mapStop_ = true;
    }
    mapWake_.notify_one();
    if (mapThread_.joinable()) mapThread_.join();
    push_.Stop();
    page_.Stop();
    if (pictures_) pictures_->Stop();
    if (picturesThread_.joinable()) picturesThread_.join();
}

bool PreviewTool::ServePictures(std::string* error) {
    std::error_code ec;
    const fs::path root = fs::canonical(options_.pictures, ec);
    if (ec || !fs::is_directory(root)) {
        if (error) *error = "no pictures folder " + options_.pictures.string();
        return false;
    }
    // Names are decoded here; ResolveInside refuses any that would leave the folder.
    auto handler = [root](server::Request& request, server::HttpServer::Reply reply) {
        const server::Target target = server::ParseTarget(server::View(request.target()));
        std::optional<fs::path> file;
        // Scripts name pictures without their extension, as packages list them.
        for (const char* extension : {"", ".png", ".jpg", ".jpeg"}) {
            if (file || !target.pathValid || target.path.size() < 2) break;
            file = server::ResolveInside(root, target.path.substr(1) + extension);
        }
        if (!file) {
            return reply(server::HttpServer::Json(request, server::http::status::not_found,
                                                  R"({"error":"not found"})"));
        }
        reply(server::ServeFile(*file, request));
    };
    auto quiet = [](const server::Request&, unsigned, std::uint64_t) {};
    pictures_ = std::make_unique<server::HttpServer>(server::HttpLimits{}, handler, quiet);
    if (!pictures_->Listen(options_.host, options_.httpPort, error)) return false;
    httpPort_ = pictures_->Port();
    picturesThread_ = std::thread([this] { pictures_->Run(2); });
    return true;
}

void PreviewTool::Reload() {
    const std::string path = options_.script.string();
    auto text = platform::ReadFile(options_.script);
    if (!text) {
        Print(path + ": cannot read the file\n");
        return;
    }
    if (text_ && *text == *text_) return;  // saved again without a change
    text_ = std::move(text);

    // The readers get the script as soon as it is known to play; the other findings are for
    // the author's page only.
    auto job =
        std::make_unique<MapJob>(MapJob{morvane::tools::CheckForReaders(*text_), PageState{}});
    Report& report = job->report;
    PageState& state = job->state;
    // The edit is measured from what readers last got: an editor writing in place shows the file
    // empty or cut short for a moment, and that faulty read is never pushed.
    const auto focus =
        pushed_ ? PassageNearestEdit(*pushed_, *text_, report.passages) : std::nullopt;
    state.pushed = std::none_of(report.findings.begin(), report.findings.end(),
                                [](const Finding& f) { return HoldsBack(f.kind); });
    if (state.pushed) {
        if (focus) focus_ = *focus;
        push_.Push(ScriptMessage(*text_, focus_));
        pushed_ = text_;
    }
    morvane::tools::CheckRest(report);
    std::string lines;
    for (const auto& f : report.findings) {
        lines += path + ":" + std::to_string(f.line) + ": " + f.kind + ": " +
                 (f.passageId.empty() ? "" : "passage \"" + f.passageId + "\": ") + f.message +
                 "\n";
        state.findings.push_back(
            {{"line", f.line}, {"kind", f.kind}, {"passage", f.passageId}, {"message", f.message}});
    }
    if (state.pushed) {
        lines += path + ": " + std::to_string(report.episode.D_Passage.size()) +
                 " passages sent to " + std::to_string(push_.Readers()) + " reader(s)" +
                 (focus_.empty() ? "" : ", focus " + focus_) + "\n";
    } else {
        lines += path + ": not sent: the script has faults\n";
    }
    Print(lines);
    state.focus = focus_;
    if (!options_.drawMap) return page_.Publish(std::move(state));
    // A version saved while the map of an earlier one is drawn replaces any still waiting.
    {
        std::lock_guard lock(mapMutex_);
        mapJob_ = std::move(job);
    }
    mapWake_.notify_one();
}

void PreviewTool::DrawMaps() {
    const std::string path = options_.script.string();
    std::unique_lock lock(mapMutex_);
    while (true) {
        mapWake_.wait(lock, [this] { return mapStop_ || mapJob_; });
        if (mapStop_) return;
        auto job = std::move(mapJob_);
        lock.unlock();
        std::string error, note;
        if (!morvane::tools::DrawStoryMap(job->report, job->state.svg, &error, &note)) {
            Print(error + "\n");
        } else if (!note.empty()) {
            Print(path + ": " + note + "\n");
        }
        page_.Publish(std::move(job->state));
        lock.lock();
    }
}

}  // namespace morvane::tools
