#pragma once
#include <optional>
#include <string>

#include "story/vector3.hpp"

namespace morvane {

// The background picture of a slot or an option; an empty one has no name.
struct Background {
    std::optional<std::string> name;
    Vector3 position;
    Vector3 scale;

    Background() = default;
    Background(std::string name, Vector3 position, Vector3 scale)
        : name(std::move(name)), position(position), scale(scale) {}
    friend bool operator==(const Background&, const Background&) = default;
};

}  // namespace morvane
