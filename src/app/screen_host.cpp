/*
 * Builds the stage and screens a driver runs on, picks the first screen and takes it all down
 * again. Behaviours and screens are registered before that first load, which asks for a registered
 * index or name.
 */
#include "app/screen_host.hpp"

#include <charconv>

#include "app/demo_behaviours.hpp"
#include "app/screen_registry.hpp"
#include "platform/core/loop.hpp"
#include "platform/ui/input.hpp"
#include "story/screen_ids.hpp"

namespace morvane {

ScreenHost::ScreenHost(int width, int height, const HeadlessOptions& options)
    : stage_(std::make_unique<platform::Stage>(width, height)),
      screens_(std::make_unique<platform::Screens>(*stage_)) {
    RegisterDemoBehaviours();
    RegisterScreens(*screens_, options);
    if (!options.layout.empty()) {
        first_ = screens_->LoadFile(options.layout, options.layout.stem().string());
    } else if (options.screen.empty()) {
        first_ = screens_->Load(ScreenIds::kSplashscreen);
    } else if (const auto index = ScreenIndex(options.screen)) {
        first_ = screens_->Load(*index);
    } else {
        first_ = screens_->Load(options.screen);
    }
}

ScreenHost::~ScreenHost() {
    // The screens were built on a reference to the stage, so they go before it.
    screens_.reset();
    stage_.reset();
    platform::Loop::Main().Reset();
    platform::Input::Reset();
}

std::optional<int> ScreenHost::ScreenIndex(std::string_view screen) {
    int index = 0;
    const char* end = screen.data() + screen.size();
    const auto [ptr, ec] = std::from_chars(screen.data(), end, index);
    // "12" gives 12, while "12a" stops short of the end and is a name. from_chars accepts a minus
    // sign, hence the explicit check; digits too large for an int also count as a name.
    if (screen.empty() || screen[0] == '-' || ec != std::errc() || ptr != end) return std::nullopt;
    return index;
}

}  // namespace morvane
