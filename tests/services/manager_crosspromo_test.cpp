/*
 * Checks that a hex colour string becomes a Color with channels from 0 to 1, or is refused with an
 * exception.
 */
#include "services/manager_crosspromo.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace morvane;

namespace {

TEST(CrossPromo, HexToColorReadsSixDigitsWithOrWithoutHashes) {
    struct Case {
        const char* hex;
        float r, g, b;
    };
    // Channels are byte / 255, so 80 gives 128 / 255 = 0.502. Hashes are dropped wherever they
    // stand, digits after the sixth are ignored, and alpha stays 1.
    const Case cases[] = {{"#FF8000", 1.0f, 0.502f, 0.0f},
                          {"FF8000", 1.0f, 0.502f, 0.0f},
                          {"##ff80#00", 1.0f, 0.502f, 0.0f},
                          {"3c8c5aFF", 0.235f, 0.549f, 0.353f}};
    for (const auto& c : cases) {
        const platform::Color colour = Manager_CrossPromo::HexToColor(c.hex);
        EXPECT_NEAR(colour.r, c.r, 0.001) << c.hex;
        EXPECT_NEAR(colour.g, c.g, 0.001) << c.hex;
        EXPECT_NEAR(colour.b, c.b, 0.001) << c.hex;
        EXPECT_EQ(colour.a, 1.0f) << c.hex;
    }
    for (const char* bad : {"", "#FF80", "GG8000", "null", "#FF 800"}) {
        EXPECT_THROW(Manager_CrossPromo::HexToColor(bad), std::invalid_argument) << bad;
    }
}

}  // namespace
