#include "catalogue/local_saves.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "catalogue/save_format.hpp"
#include "catalogue/user.hpp"
#include "platform/core/files.hpp"
#include "platform/core/log.hpp"
#include "platform/core/loop.hpp"
#include "platform/core/settings.hpp"
#include "story/active_screen.hpp"
#include "story/serie.hpp"
#include "story/variables.hpp"

namespace morvane {

namespace fs = std::filesystem;

// Keeps damaged saves from being overwritten, and the reader told of each once.
struct SaveGuard {
    // The untold list of the current data directory, read from its file on first use.
    static std::vector<LocalSaves::Untold>& Untold() {
        const fs::path dir = LocalSaves::DataDir();
        if (LocalSaves::untoldDir_ == dir) return LocalSaves::untold_;
        LocalSaves::untoldDir_ = dir;
        LocalSaves::untold_.clear();
        const fs::path file = dir / LocalSaves::kDamagedList;
        const auto text = platform::ReadFile(file);
        if (!text) return LocalSaves::untold_;
        try {
            const auto doc = nlohmann::json::parse(*text);
            for (const auto& e : doc.at("saves")) {
                LocalSaves::untold_.push_back(
                    {{e.at("what").get<std::string>(), e.at("file").get<std::string>(),
                      e.at("keptAs").get<std::string>()}});
            }
        } catch (const nlohmann::json::exception& e) {
            LocalSaves::untold_.clear();
            platform::Log::Warning("The list of damaged saves " + file.string() +
                                   " does not read: " + e.what());
        }
        return LocalSaves::untold_;
    }

    static void WriteUntold() {
        const fs::path file = LocalSaves::DataDir() / LocalSaves::kDamagedList;
        if (LocalSaves::untold_.empty()) {
            std::error_code ec;
            fs::remove(file, ec);
            return;
        }
        nlohmann::json saves = nlohmann::json::array();
        for (const auto& u : LocalSaves::untold_) {
            saves.push_back({{"what", u.save.what},
                             {"file", u.save.file.string()},
                             {"keptAs", u.save.keptAs.string()}});
        }
        std::string error;
        if (!platform::WriteFileAtomic(file, nlohmann::json{{"saves", saves}}.dump() + "\n",
                                       &error))
            platform::Log::Error("Cannot keep the list of damaged saves: " + error);
    }

    static void Remember(LocalSaves::DamagedSave save) {
        auto& untold = Untold();
        // A save left in place is met again by each run until it is told: listed once.
        const bool listed = std::any_of(untold.begin(), untold.end(), [&](const auto& u) {
            return u.save.file == save.file && u.save.keptAs == save.keptAs;
        });
        if (listed) return;
        untold.push_back({std::move(save)});
        WriteUntold();
    }

    static bool Holds(const fs::path& path) {
        const auto& held = LocalSaves::held_;
        return std::find(held.begin(), held.end(), path) != held.end();
    }

    // Moves a damaged save to the first free name of path.damaged, .damaged.2, ...; a hard
    // link never replaces an existing name, so no earlier damaged save is lost. Empty when
    // the file could not be moved: it is then held in place for the rest of the run.
    static fs::path MoveAside(const fs::path& path, const std::string& what) {
        fs::path kept;
        for (int n = 1; n <= kMaxKept && kept.empty(); ++n) {
            fs::path aside = path;
            aside += LocalSaves::kDamagedSuffix;
            if (n > 1) {
                aside += ".";  // appended apart: GCC 12 misreads "." + std::string as overlapping
                aside += std::to_string(n);
            }
            if (::link(path.c_str(), aside.c_str()) == 0) {
                ::unlink(path.c_str());
                kept = aside;
            } else if (errno != EEXIST) {
                break;
            }
        }
        if (kept.empty() && !Holds(path)) LocalSaves::held_.push_back(path);
        Remember({what, path, kept});
        return kept;
    }

    static constexpr int kMaxKept = 20;
};

namespace {

// Clears a saving flag however the save ends.
struct FlagGuard {
    bool& flag;
    explicit FlagGuard(bool& f) : flag(f) { flag = true; }
    ~FlagGuard() { flag = false; }
};

// Compresses a serialised save and atomically replaces `path`: the old save stays whole until
// the new one is complete and flushed.
void WriteStream(const std::string& stream, const fs::path& path, const std::string& what) {
    std::string file, error;
    if (!SaveFormat::Compress(stream, file, &error)) {
        platform::Log::Error("Cannot compress the " + what + ": " + error);
        return;
    }
    if (!platform::WriteFileAtomic(path, file, &error)) {
        platform::Log::Error("Cannot save the " + what + ": " + error);
    }
}

// The background writer: one thread, saves in the order asked. Replacing only the newest
// waiting save keeps the files on disk, at any stop, in a state the reader has been in.
class SaveWriter {
public:
    static SaveWriter& Get() {
        static SaveWriter writer;
        return writer;
    }
    bool background = false;

    // Whether the writer thread runs, started on first use. When it cannot start, the caller
    // writes the save itself: a save queued with no thread to write it would stall every load.
    bool Started() {
        std::unique_lock lock(mutex_);
        if (thread_.joinable()) return true;
        try {
            thread_ = std::thread([this] { Run(); });
            return true;
        } catch (const std::system_error& e) {
            platform::Log::Warning(std::string("Saves are written on the main thread: ") +
                                   e.what());
            background = false;
            return false;
        }
    }
    void Post(fs::path path, std::string stream, std::string what) {
        std::unique_lock lock(mutex_);
        if (!queue_.empty() && queue_.back().path == path) {
            queue_.back() = {std::move(path), std::move(stream), std::move(what)};
        } else {
            queue_.push_back({std::move(path), std::move(stream), std::move(what)});
        }
        wake_.notify_one();
    }
    void Wait() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return queue_.empty() && !busy_; });
    }
    ~SaveWriter() {
        {
            std::unique_lock lock(mutex_);
            idle_.wait(lock, [&] { return queue_.empty() && !busy_; });
            stop_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

private:
    // The log outlives the writer, which may still report a failure while it stops.
    SaveWriter() { platform::Log::Flush(); }
    struct Job {
        fs::path path;
        std::string stream, what;
    };
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (queue_.empty()) return;
            Job job = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            try {
                WriteStream(job.stream, job.path, job.what);
            } catch (const std::exception& e) {
                platform::Log::Error("Cannot save the " + job.what + ": " + e.what());
            }
            lock.lock();
            busy_ = false;
            if (queue_.empty()) idle_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<Job> queue_;
    bool busy_ = false, stop_ = false;
    std::thread thread_;
};

// Serialises a record and has it written, at once or by the background writer.
template <typename Record>
void WriteSave(const Record& record, const fs::path& path, const char* what) {
    if (SaveGuard::Holds(path)) {
        platform::Log::Error(std::string("Cannot save the ") + what + ": " + path.string() +
                             " is a damaged save that could not be moved aside");
        return;
    }
    try {
        std::string stream = SaveFormat::Serialize(record);
        if (SaveWriter::Get().background && SaveWriter::Get().Started()) {
            SaveWriter::Get().Post(path, std::move(stream), what);
        } else {
            WriteStream(stream, path, what);
        }
    } catch (const std::exception& e) {
        platform::Log::Error(std::string("Cannot save the ") + what + ": " + e.what());
    }
}

// Reads a save; an unreadable one is logged and moved aside so the next save cannot
// overwrite what may still be recovered from it.
template <typename Record>
std::unique_ptr<Record> ReadSave(const fs::path& path, const std::string& what) {
    if (SaveGuard::Holds(path)) return nullptr;  // told once already
    try {
        auto record = std::make_unique<Record>();
        std::string error;
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        if (!ec && size > SaveFormat::kMaxFile) {
            // Larger than any save: refused without reading it into memory.
            error = "a file of " + std::to_string(size) + " bytes is larger than any save";
        } else {
            const auto file = platform::ReadFile(path);
            if (!file) {
                platform::Log::Error("Cannot open the saved " + what + " " + path.string());
                return nullptr;
            }
            if (SaveFormat::Load(*file, *record, &error)) return record;
        }
        const fs::path aside = SaveGuard::MoveAside(path, what);
        platform::Log::Error("Cannot read the saved " + what + " " + path.string() + ": " + error +
                             (aside.empty() ? "; left in place and not overwritten"
                                            : "; kept as " + aside.filename().string()));
    } catch (const std::exception& e) {
        platform::Log::Error("Cannot read the saved " + what + ": " + e.what());
    }
    return nullptr;
}

}  // namespace

void LocalSaves::SetBackground(bool on) {
    WaitForWrites();
#ifdef __EMSCRIPTEN__
    // The web reader runs no thread: its saves are written at once, within the frame.
    on = false;
#endif
    SaveWriter::Get().background = on;
}

void LocalSaves::WaitForWrites() {
    SaveWriter::Get().Wait();
}

std::vector<LocalSaves::DamagedSave> LocalSaves::TakeDamagedSaves() {
    std::vector<DamagedSave> out;
    for (auto& u : SaveGuard::Untold()) {
        if (u.given) continue;
        u.given = true;
        out.push_back(u.save);
    }
    return out;
}

void LocalSaves::DamagedSavesTold() {
    auto& untold = SaveGuard::Untold();
    const auto before = untold.size();
    std::erase_if(untold, [](const Untold& u) { return u.given; });
    if (untold.size() != before) SaveGuard::WriteUntold();
}

fs::path LocalSaves::DataDir() {
    return dataDir_.empty() ? platform::Settings::Get().DataDir() : dataDir_;
}

void LocalSaves::SaveUser() {
    if (OnPreviewScreen() || isSavingUser) return;
    FlagGuard guard(isSavingUser);
    if (!Variables::user) {
        platform::Log::Error("Cannot save the profile: there is none");
        return;
    }
    // The play clock: whole seconds since the start, counted once per save.
    const auto now = static_cast<std::int32_t>(platform::Loop::Main().unscaledTime());
    Variables::user->gameTime += now - Variables::restSessionTime;
    Variables::restSessionTime = now;
    WriteSave(*Variables::user, DataDir() / "user.cmp", "profile");
}

bool LocalSaves::LoadUser() {
    if (OnPreviewScreen()) return false;
    WaitForWrites();  // the file as last saved
    const fs::path path = DataDir() / "user.cmp";
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    auto user = ReadSave<User>(path, "profile");
    if (!user) return false;
    Variables::user = std::move(user);
    return true;
}

void LocalSaves::SaveSerie(const std::string& serieId) {
    if (OnPreviewScreen() || isSavingSerie) return;
    FlagGuard guard(isSavingSerie);
    if (!Variables::currentSerie) {
        platform::Log::Error("Cannot save the series " + serieId + ": there is none");
        return;
    }
    // The series identifier names a folder: refuse one that would leave the data directory.
    if (serieId.empty() || serieId == "." || serieId == ".." ||
        serieId.find_first_of("/\\") != std::string::npos ||
        serieId.find('\0') != std::string::npos) {
        platform::Log::Error("Cannot save the series \"" + serieId + "\": not a folder name");
        return;
    }
    const fs::path dir = DataDir() / serieId;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        platform::Log::Error("Cannot save the series " + serieId + ": " + ec.message());
        return;
    }
    WriteSave(*Variables::currentSerie, dir / "serie.cmp", "series");
}

bool LocalSaves::LoadSerie(const std::string& serieId) {
    if (OnPreviewScreen()) return false;
    if (serieId.empty() || serieId == "." || serieId == ".." ||
        serieId.find_first_of("/\\") != std::string::npos)
        return false;
    WaitForWrites();
    const fs::path path = DataDir() / serieId / "serie.cmp";
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    auto serie = ReadSave<Serie>(path, "series " + serieId);
    if (!serie) return false;
    Variables::currentSerie = std::move(serie);
    return true;
}

}  // namespace morvane
