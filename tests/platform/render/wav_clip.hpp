/*
 * Synthesises a sine tone in memory, puts a 44-byte PCM header in front of it and writes both in
 * one go, so a test needs no audio file of its own.
 */
#pragma once
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace testing_support {

// Writes a mono 16-bit sine tone as a WAV file: a real clip for the mixer to play.
inline void WriteToneWav(const std::filesystem::path& file, double seconds, double hz = 220) {
    const std::uint32_t rate = 22050;
    const auto samples = static_cast<std::uint32_t>(seconds * rate);
    std::string data;
    for (std::uint32_t i = 0; i < samples; ++i) {
        // A peak of 8000 stays well inside the 16-bit range, so the cast cannot overflow.
        const auto v = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * hz * i / rate));
        data += static_cast<char>(v & 0xFF);
        data += static_cast<char>((v >> 8) & 0xFF);
    }
    auto u32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8),
                           static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    };
    auto u16 = [](std::uint16_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
    };
    // The RIFF size counts what follows its own eight bytes: 36 of header plus the samples. Half a
    // second gives 11025 samples, 22050 data bytes and a RIFF size of 22086.
    std::string wav = "RIFF" + u32(36 + static_cast<std::uint32_t>(data.size())) + "WAVEfmt " +
                      u32(16) + u16(1) + u16(1) + u32(rate) + u32(rate * 2) + u16(2) + u16(16) +
                      "data" + u32(static_cast<std::uint32_t>(data.size())) + data;
    std::ofstream(file, std::ios::binary) << wav;
}

}  // namespace testing_support
