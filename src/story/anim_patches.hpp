/*
 * Carries one animation step as plain data that can be copied and compared. The type of the value
 * passed to the constructor picks which optional is filled, a float or a string, and leaves the
 * other empty.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "story/variables.hpp"

namespace morvane {

// One animation step of a slot element. Exactly one of floatValue and stringValue is set.
struct AnimPatches {
    std::string path;
    std::optional<float> floatValue;
    std::optional<std::string> stringValue;
    std::string ease;
    float easeTime = 0;
    int32_t easeLoops = 0;
    std::string easeLoopType;
    Variables::Op op = Variables::Op::Append;
    float insertTime = 0;

    // A step made this way holds neither value, so one of the two optionals has to be filled
    // afterwards.
    AnimPatches() = default;
    AnimPatches(Variables::Op op, std::string path, float value, std::string ease, float easeTime,
                int32_t easeLoops, std::string easeLoopType, float insertTime)
        : path(std::move(path)),
          floatValue(value),
          ease(std::move(ease)),
          easeTime(easeTime),
          easeLoops(easeLoops),
          easeLoopType(std::move(easeLoopType)),
          op(op),
          insertTime(insertTime) {}
    AnimPatches(Variables::Op op, std::string path, std::string value, std::string ease,
                float easeTime, int32_t easeLoops, std::string easeLoopType, float insertTime)
        : path(std::move(path)),
          stringValue(std::move(value)),
          ease(std::move(ease)),
          easeTime(easeTime),
          easeLoops(easeLoops),
          easeLoopType(std::move(easeLoopType)),
          op(op),
          insertTime(insertTime) {}
    // Compares member by member with floats matched exactly, so a float 1 and the string "1" make
    // unequal steps.
    friend bool operator==(const AnimPatches&, const AnimPatches&) = default;
};

}  // namespace morvane
