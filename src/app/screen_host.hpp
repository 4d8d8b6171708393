#pragma once
#include <memory>
#include <optional>
#include <string_view>

#include "app/headless_driver.hpp"
#include "platform/ui/screens.hpp"
#include "platform/ui/stage.hpp"

namespace morvane {

// What the window and headless drivers share: a stage with the reader's screens and behaviours
// registered, the first screen, and the teardown.
class ScreenHost {
public:
    // Starts loading the first screen: the --layout file, else the --screen one, else the
    // splash screen.
    ScreenHost(int width, int height, const HeadlessOptions& options);
    // The screens and the stage go, then the loop's hooks and routines and the input state.
    ~ScreenHost();
    ScreenHost(const ScreenHost&) = delete;
    ScreenHost& operator=(const ScreenHost&) = delete;

    platform::Stage& stage() { return *stage_; }
    const platform::ScreenLoad& firstLoad() const { return *first_; }

    // A --screen value of digits only is an index; anything else is a name.
    static std::optional<int> ScreenIndex(std::string_view screen);

private:
    std::unique_ptr<platform::Stage> stage_;
    std::unique_ptr<platform::Screens> screens_;
    std::shared_ptr<const platform::ScreenLoad> first_;
};

}  // namespace morvane
