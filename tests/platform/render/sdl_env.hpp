#pragma once
#include <cstdlib>

namespace testing_support {

// Tests run without a display or a sound card: SDL's offscreen video and dummy audio drivers.
inline void UseHeadlessSdlDrivers() {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
}

}  // namespace testing_support
