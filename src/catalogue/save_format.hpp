#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace morvane {

class User;
class Serie;

// The bytes of the save files: a raw DEFLATE stream of one binary object graph whose root is
// a User (profile) or a Serie (reading state). Our classes sit in library kLibrary; maps,
// lists and enumerations take the reference runtime's standard forms.
struct SaveFormat {
    static constexpr std::string_view kLibrary =
        "Morvane, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null";
    // No save is inflated past this size, so that a hostile file costs at most about this
    // much memory, which a phone can spare: twice the largest series the benchmark writes.
    static constexpr std::size_t kMaxInflated = std::size_t{256} << 20;
    // DEFLATE makes nothing much smaller than it was: a larger file inflates past the cap.
    static constexpr std::size_t kMaxFile = kMaxInflated + kMaxInflated / 64;

    static std::string Serialize(const User& user);
    static std::string Serialize(const Serie& serie);
    // On failure `out` is untouched and `error` names the byte offset in the stream.
    static bool Deserialize(std::string_view stream, User& out, std::string* error = nullptr);
    static bool Deserialize(std::string_view stream, Serie& out, std::string* error = nullptr);

    static bool Compress(std::string_view stream, std::string& file, std::string* error = nullptr);
    static bool Decompress(std::string_view file, std::string& stream,
                           std::string* error = nullptr);

    // Whole-file forms: Decompress then Deserialize, in one pass where the file allows.
    static bool Load(std::string_view file, User& out, std::string* error = nullptr);
    static bool Load(std::string_view file, Serie& out, std::string* error = nullptr);
};

}  // namespace morvane
