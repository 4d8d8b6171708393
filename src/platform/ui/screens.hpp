#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/routine.hpp"
#include "platform/ui/layout_file.hpp"
#include "platform/ui/stage.hpp"

namespace platform {

// The screen on the stage: its templates and the references its controllers bind by name.
class Screen {
public:
    Screen(std::string name, int index, LayoutDocument doc);
    ~Screen();
    const std::string& name() const { return name_; }
    int index() const { return index_; }
    const std::string& file() const { return doc_.file; }

    // The element a reference names (looked up on the stage), or a template; null if none.
    Element* Reference(std::string_view reference) const;
    template <class T>
    T* Ref(std::string_view reference) const {
        Element* e = Reference(reference);
        return e ? e->GetInChildren<T>(true) : nullptr;
    }
    const Element* Template(std::string_view name) const;
    // A copy of the template as the last child of `parent`; null (logged) for an unknown name.
    Element* Instantiate(std::string_view templateName, Element& parent) const;

private:
    friend class Screens;
    std::string name_;
    int index_;
    LayoutDocument doc_;  // root moved to the stage
};

// One background screen load.
struct ScreenLoad {
    float progress = 0;  // 0..1; 1 once the new screen is on the stage
    bool done = false;
    bool failed = false;
    std::string error;
};

// Screens by index (0 splash, 1 lobby, 2 episode) and by name ("WIP_Socket"). A load reads the
// layout, builds its elements a share per frame, then replaces the current screen.
class Screens {
public:
    explicit Screens(Stage& stage);
    ~Screens();
    static Screens* Current();

    void Register(int index, const std::string& name, std::filesystem::path layout);
    void Register(const std::string& name, std::filesystem::path layout);

    std::shared_ptr<const ScreenLoad> Load(int index);
    std::shared_ptr<const ScreenLoad> Load(std::string_view name);
    std::shared_ptr<const ScreenLoad> LoadFile(const std::filesystem::path& layout,
                                               std::string name, int index = -1);
    Screen* current() const { return current_.get(); }

    // Called once the new screen is on the stage (before its behaviours start).
    std::function<void(Screen&)> onScreenReady;
    std::size_t elementsPerFrame = 64;

private:
    struct Entry {
        std::string name;
        std::filesystem::path layout;
        int index;
    };
    Routine Run(std::shared_ptr<ScreenLoad> load, std::filesystem::path layout, std::string name,
                int index);
    std::shared_ptr<const ScreenLoad> Failed(std::string error);

    Stage& stage_;
    std::map<int, Entry> byIndex_;
    std::map<std::string, Entry, std::less<>> byName_;
    std::unique_ptr<Screen> current_;
    std::unique_ptr<Screen> leaving_;
    Routines routines_;
    Screens* previous_ = nullptr;
};

}  // namespace platform
