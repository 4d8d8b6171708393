#pragma once
#include <string>

#include "story/vector3.hpp"

namespace morvane {

// A character or prop placed in a slot or an option; animations address it by `name`.
struct Entity {
    std::string name;
    std::string sprite;
    Vector3 position;
    Vector3 rotation;  // degrees
    Vector3 scale;
    float opacity = 1;

    Entity() = default;
    Entity(std::string name, std::string sprite, Vector3 position, Vector3 rotation, Vector3 scale,
           float opacity)
        : name(std::move(name)),
          sprite(std::move(sprite)),
          position(position),
          rotation(rotation),
          scale(scale),
          opacity(opacity) {}
    friend bool operator==(const Entity&, const Entity&) = default;
};

}  // namespace morvane
