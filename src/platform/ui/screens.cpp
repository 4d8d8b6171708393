/*
 * Loads screens from layout files and swaps them onto the stage over several frames. Load finds a
 * registered entry and passes it to LoadFile, which stops the load under way and starts the
 * coroutine Run; the caller follows it through the shared ScreenLoad. Run builds the elements in
 * shares, gives the finished root to the stage and leaves the templates and reference names with
 * the new Screen, which answers lookups from them.
 */
#include "platform/ui/screens.hpp"

#include <utility>

#include "platform/core/files.hpp"
#include "platform/core/log.hpp"

namespace platform {

namespace {
Screens* g_current = nullptr;
}

Screen::Screen(std::string name, int index, LayoutDocument doc)
    : name_(std::move(name)), index_(index), doc_(std::move(doc)) {}

Screen::~Screen() {
    // Templates may hold behaviours whose destroy hooks must not run inside this destructor's
    // caller's frame: they go with the frame's other destroyed elements.
    for (auto& [name, t] : doc_.templates) DestroyLater(std::move(t));
}

// A reference is first translated through the document's table; a text that is not in it serves as
// the name itself. Templates win over stage elements of the same name.
Element* Screen::Reference(std::string_view reference) const {
    auto it = doc_.references.find(reference);
    const std::string_view name =
        it != doc_.references.end() ? std::string_view(it->second) : reference;
    if (auto t = doc_.templates.find(name); t != doc_.templates.end()) return t->second.get();
    Stage* stage = Stage::Current();
    return stage ? stage->Find(name) : nullptr;
}

const Element* Screen::Template(std::string_view name) const {
    auto it = doc_.references.find(name);
    const std::string_view key = it != doc_.references.end() ? std::string_view(it->second) : name;
    auto t = doc_.templates.find(key);
    return t != doc_.templates.end() ? t->second.get() : nullptr;
}

Element* Screen::Instantiate(std::string_view templateName, Element& parent) const {
    const Element* t = Template(templateName);
    if (!t) {
        Log::Error("Template " + std::string(templateName) + " not found in " + doc_.file);
        return nullptr;
    }
    return &platform::Instantiate(*t, parent);
}

Screens::Screens(Stage& stage) : stage_(stage) {
    // The newest Screens becomes the current one and remembers the one before, so nested instances
    // must be destroyed in reverse order for the chain to hold.
    previous_ = g_current;
    g_current = this;
}

Screens::~Screens() {
    // Run works on this object's members, so it is stopped before they go.
    routines_.StopAll();
    if (g_current == this) g_current = previous_;
}

Screens* Screens::Current() {
    return g_current;
}

void Screens::Register(int index, const std::string& name, std::filesystem::path layout) {
    Entry e{name, std::move(layout), index};
    byIndex_[index] = e;
    byName_[name] = e;
}

void Screens::Register(const std::string& name, std::filesystem::path layout) {
    // Reachable by name only. An index entry made earlier under the same name keeps its old
    // layout.
    byName_[name] = Entry{name, std::move(layout), -1};
}

std::shared_ptr<const ScreenLoad> Screens::Failed(std::string error) {
    Log::Error(error);
    auto load = std::make_shared<ScreenLoad>();
    // Already done, so a caller that waits for `done` needs no special case for an unknown screen.
    // A load under way is not stopped, as LoadFile is never reached.
    load->done = load->failed = true;
    load->error = std::move(error);
    return load;
}

std::shared_ptr<const ScreenLoad> Screens::Load(int index) {
    auto it = byIndex_.find(index);
    if (it == byIndex_.end()) return Failed("No screen of index " + std::to_string(index));
    return LoadFile(it->second.layout, it->second.name, index);
}

std::shared_ptr<const ScreenLoad> Screens::Load(std::string_view name) {
    auto it = byName_.find(name);
    if (it == byName_.end()) return Failed("No screen named " + std::string(name));
    return LoadFile(it->second.layout, it->second.name, it->second.index);
}

std::shared_ptr<const ScreenLoad> Screens::LoadFile(const std::filesystem::path& layout,
                                                    std::string name, int index) {
    routines_.StopAll();  // a newer load wins
    auto load = std::make_shared<ScreenLoad>();
    routines_.Start(Run(load, layout, std::move(name), index));
    return load;
}

// The parameters are taken by value because the coroutine outlives the call that starts it;
// references could dangle after the first co_await.
Routine Screens::Run(std::shared_ptr<ScreenLoad> load, std::filesystem::path layout,
                     std::string name, int index) {
    // Never replaces the screen inside the caller's frame: the caller may be one of its
    // behaviours.
    co_await NextFrame{};
    auto text = ReadFile(layout);
    if (!text) {
        load->error = "Screen " + name + ": layout " + layout.string() + " cannot be read";
        Log::Error(load->error);
        load->failed = load->done = true;
        co_return;
    }
    LayoutBuilder builder(*text, layout.filename().string(), layout.parent_path());
    load->progress = 0.05f;
    while (!builder.Step(elementsPerFrame)) {
        // Building covers 0.05 to 0.9 of the bar: a builder at 0.5 shows 0.475.
        load->progress = 0.05f + 0.85f * builder.progress();
        co_await NextFrame{};
    }
    if (builder.failed()) {
        load->error = builder.error();
        Log::Error("Screen " + name + " not loaded: " + load->error);
        load->failed = load->done = true;
        co_return;
    }
    load->progress = 0.9f;
    co_await NextFrame{};
    LayoutDocument doc = builder.Take();
    auto root = std::move(doc.root);
    // The old Screen stays alive in leaving_ until its elements are off the stage, while current_
    // already names the new one.
    leaving_ = std::move(current_);
    current_ = std::make_unique<Screen>(name, index, std::move(doc));
    stage_.ReplaceCanvas(std::move(root));
    leaving_.reset();
    Log::Info("Screen " + name + " loaded");
    load->progress = 1;
    load->done = true;
    // Comes last, so the callback sees the load as done and current() as the new screen.
    if (onScreenReady) onScreenReady(*current_);
}

}  // namespace platform
