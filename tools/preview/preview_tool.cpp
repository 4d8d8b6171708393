/*
 * Turns each changed save of the script into a push to the readers, a printed report and an update
 * of the author's page. Reload does the urgent part: it runs the checks that decide on sending,
 * escapes the text in parallel, pushes it and queues a job. The report thread takes jobs in order,
 * runs the remaining checks and prints, then publishes the page state or hands the job to the map
 * thread, which draws first. A job has one owner at a time and changes hands under a mutex, so its
 * contents need no lock.
 */
#include "preview_tool.hpp"

#include "http_server.hpp"
#include "url.hpp"

#include <algorithm>
#include <future>

#include "edit_focus.hpp"
#include "lint/script_lint.hpp"
#include "lint/story_map.hpp"
#include "platform/core/files.hpp"
#include "platform/core/json_text.hpp"
#include "static_files.hpp"

namespace morvane::tools {
namespace fs = std::filesystem;

// Reload asks this before CheckRest has run, so a kind named here holds a script back only if
// CheckForReaders reports it. Findings of other kinds are shown to the author but do not stop the
// push.
bool HoldsBack(const std::string& kind) {
    return kind == "malformed" || kind == "endless-loop" || kind == "restart-loop";
}

// The result is not yet valid JSON: EndScriptMessage must close it. For a script of 80,000 bytes
// the reserve is 80,000 + 10,000 + 512 = 90,512 bytes.
std::string ScriptMessageStart(std::string_view script) {
    std::string message;
    // Room for the escapes of a usual text and for a usual focus, so that neither moves it.
    message.reserve(script.size() + script.size() / 8 + 512);
    message += R"({"type":"xml","data":)";
    platform::AppendJsonString(message, script);
    return message;
}

// Script "abc" with focus "p1" ends as {"type":"xml","data":"abc","focus":"p1"}; with an empty
// focus the field is left out altogether.
void EndScriptMessage(std::string& message, const std::string& focus) {
    if (!focus.empty()) {
        message += R"(,"focus":)";
        platform::AppendJsonString(message, focus);
    }
    message += '}';
}

std::string ScriptMessage(std::string_view script, const std::string& focus) {
    std::string message = ScriptMessageStart(script);
    EndScriptMessage(message, focus);
    return message;
}

// watch_ reads options_.script, not the parameter, which has been moved from by then. This relies
// on options_ being declared before watch_.
PreviewTool::PreviewTool(boost::asio::io_context& io, ToolOptions options, std::ostream& out)
    : options_(std::move(options)), out_(out), push_(io), watch_(io, options_.script) {
    push_.log = [this](const std::string& line) { Print(line + "\n"); };
}

// One call is one unbroken block of output, whichever thread it comes from.
void PreviewTool::Print(const std::string& lines) {
    std::lock_guard lock(printMutex_);
    out_ << lines << std::flush;
}

PreviewTool::~PreviewTool() {
    Stop();
}

// The first server that fails to bind ends the start with its error; Stop, at the latest from the
// destructor, takes down those already running.
bool PreviewTool::Start(std::string* error) {
    if (!push_.Listen(options_.host, static_cast<unsigned short>(options_.socketPort), error) ||
        !ServePictures(error) || !page_.Listen(options_.host, options_.pagePort, error)) {
        return false;
    }
    Print("Readers: ws://" + options_.host + ":" + std::to_string(push_.Port()) + "/\n" +
          "Pictures: http://" + options_.host + ":" + std::to_string(httpPort_) + "/ from " +
          options_.pictures.string() + "\n" + "Author's page: http://" + options_.host + ":" +
          std::to_string(page_.Port()) + "/\n");
    // Must run before the wait below, which only this thread can end by raising reportsDone_. If
    // the script cannot be read, Reload queues nothing, both counts are 0 and the wait passes at
    // once.
    reportThread_ = std::thread([this] { Reports(); });
    if (options_.drawMap) mapThread_ = std::thread([this] { DrawMaps(); });
    Reload();
    // The first version's report comes before any reader is served, as the tool starts.
    {
        std::unique_lock lock(reportMutex_);
        reported_.wait(lock, [this] { return reportsDone_ == reportsQueued_; });
    }
    return watch_.Start([this] { Reload(); }, error);
}

void PreviewTool::Stop() {
    {
        std::lock_guard lock(reportMutex_);
        // Set under the mutex, so the report thread cannot miss it between testing its condition
        // and going to sleep. Versions still queued are dropped without a report.
        reportStop_ = true;
    }
    reportWake_.notify_one();
    if (reportThread_.joinable()) reportThread_.join();
    {
        // Only after the report thread has ended, since that thread hands jobs to this one. Both
        // publish to page_, which is therefore stopped later still. A drawing under way is
        // finished before the join returns.
        std::lock_guard lock(mapMutex_);
        mapStop_ = true;
    }
    mapWake_.notify_one();
    if (mapThread_.joinable()) mapThread_.join();
    push_.Stop();
    page_.Stop();
    // Null when Start was not called or failed before the pictures server was made.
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
    // Compared with the last text read, not the last pushed. If A was sent, B held back and A is
    // then restored, A passes this test and is sent again, with the focus unchanged because it
    // does not differ from pushed_.
    if (text_ && *text == *text_) return;  // saved again without a change
    text_ = std::move(text);

    // The readers get the script as soon as it is known to play: it is escaped beside the
    // check, and the other findings (for the author's page only) come after the push.
    auto message = std::async(
        std::launch::async, [text = std::string_view(*text_)] { return ScriptMessageStart(text); });
    auto job =
        std::make_unique<MapJob>(MapJob{morvane::tools::CheckForReaders(*text_), PageState{}});
    Report& report = job->report;
    PageState& state = job->state;
    // The edit is measured from what readers last got: an editor writing in place shows the file
    // empty or cut short for a moment, and that faulty read is never pushed.
    const auto focus =
        pushed_ ? PassageNearestEdit(*pushed_, *text_, report.passages) : std::nullopt;
    // No findings at all also counts as fit to send.
    state.pushed = std::none_of(report.findings.begin(), report.findings.end(),
                                [](const Finding& f) { return HoldsBack(f.kind); });
    if (state.pushed) {
        // Moves only with a push, so a version held back leaves the author's page showing the
        // focus readers really have. The first version has nothing to be compared with and goes
        // out without one.
        if (focus) focus_ = *focus;
        std::string out = message.get();
        EndScriptMessage(out, focus_);
        push_.Push(std::move(out));
        pushed_ = text_;
        // Counted now, because readers may come or go before the report is printed.
        job->readers = push_.Readers();
    } else {
        message.wait();  // it reads the text, which the next version replaces
    }
    // The last use of the job here: once queued it belongs to the report thread, which may free it
    // at any moment.
    state.focus = focus_;
    {
        std::lock_guard lock(reportMutex_);
        reportJobs_.push_back(std::move(job));
        ++reportsQueued_;
    }
    reportWake_.notify_one();
}

void PreviewTool::Reports() {
    std::unique_lock lock(reportMutex_);
    while (true) {
        reportWake_.wait(lock, [this] { return reportStop_ || !reportJobs_.empty(); });
        if (reportStop_) return;
        auto job = std::move(reportJobs_.front());
        reportJobs_.pop_front();
        // Released while checking and printing, so Reload can queue the next version without
        // waiting for them.
        lock.unlock();
        PrintReport(*job);
        if (!options_.drawMap) {
            page_.Publish(std::move(job->state));
        } else {
            // A version reported while the map of an earlier one is drawn replaces any still
            // waiting.
            {
                std::lock_guard mapLock(mapMutex_);
                // If version 2 is being drawn and 3 is waiting, 4 takes the place of 3. The page
                // then goes from 2 to 4, though the report of 3 has been printed.
                mapJob_ = std::move(job);
            }
            mapWake_.notify_one();
        }
        lock.lock();
        // Counted only after the report is out, which is what Start waits for.
        ++reportsDone_;
        reported_.notify_all();
    }
}

void PreviewTool::PrintReport(MapJob& job) {
    const std::string path = options_.script.string();
    Report& report = job.report;
    PageState& state = job.state;
    // Comes before the loop so that its findings are listed too. It cannot change state.pushed, as
    // the script has already been sent or held back.
    morvane::tools::CheckRest(report);
    // Gathered into one string and printed in one call, so a message from the map thread cannot
    // land in the middle of a report.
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
                 " passages sent to " + std::to_string(job.readers) + " reader(s)" +
                 (state.focus.empty() ? "" : ", focus " + state.focus) + "\n";
    } else {
        lines += path + ": not sent: the script has faults\n";
    }
    Print(lines);
}

void PreviewTool::DrawMaps() {
    const std::string path = options_.script.string();
    std::unique_lock lock(mapMutex_);
    while (true) {
        mapWake_.wait(lock, [this] { return mapStop_ || mapJob_; });
        if (mapStop_) return;
        // Leaves mapJob_ null, so the thread sleeps again after this job unless a newer one has
        // arrived meanwhile.
        auto job = std::move(mapJob_);
        lock.unlock();
        std::string error, note;
        if (!morvane::tools::DrawStoryMap(job->report, job->state.svg, &error, &note)) {
            Print(error + "\n");
        } else if (!note.empty()) {
            Print(path + ": " + note + "\n");
        }
        // Published even when drawing failed, so the findings still reach the page.
        page_.Publish(std::move(job->state));
        lock.lock();
    }
}

}  // namespace morvane::tools
