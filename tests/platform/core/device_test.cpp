/*
 * Swaps the URL opener for a recorder, sends six addresses through Device::OpenUrl and checks that
 * just the one without control characters gets there, while the other five leave log lines.
 */
#include "platform/core/device.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/log.hpp"

namespace {

using platform::Device;

// A campaign address with a newline went whole to xdg-open.
TEST(Device, AddressWithAControlCharacterIsNotOpened) {
    std::vector<std::string> opened;
    Device::SetUrlOpener([&](const std::string& url) { opened.push_back(url); });
    platform::LogCapture log;
    const std::string fine = "https://example.org/a b?x=1&y=\xc3\xa9";
    // The explicit 19 counts 14 characters, the NUL and "tail"; without it the string would stop
    // before the NUL.
    for (const std::string& url :
         {std::string("https://example.org/\n[error] forged"), std::string("https://e.org/\r"),
          std::string("https://e.org/\x1b[31m"), std::string("https://e.org/\x7f"),
          std::string("https://e.org/\0tail", 19), fine}) {
        Device::OpenUrl(url);
    }
    // The recorder refers to a local vector, so it must not outlive the test.
    Device::SetUrlOpener(nullptr);
    EXPECT_EQ(opened, std::vector<std::string>{fine});
    EXPECT_EQ(log.Count("Not opened: the address holds a control character"), 5u);
}

}  // namespace
