// The first byte picks the entry point: a whole save file (inflate + read + mapping) or the
// inflated stream alone, as a profile or a series, so the fuzzer reaches the reader directly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/save_format.hpp"
#include "catalogue/user.hpp"
#include "story/serie.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string error;
    switch (data[0] & 3) {
        case 0: {
            morvane::User u;
            morvane::SaveFormat::Load(bytes, u, &error);
            break;
        }
        case 1: {
            morvane::Serie s;
            morvane::SaveFormat::Load(bytes, s, &error);
            break;
        }
        case 2: {
            morvane::User u;
            morvane::SaveFormat::Deserialize(bytes, u, &error);
            break;
        }
        default: {
            morvane::Serie s;
            morvane::SaveFormat::Deserialize(bytes, s, &error);
            break;
        }
    }
    return 0;
}
