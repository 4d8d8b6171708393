#pragma once

namespace morvane {

// Position, rotation or scale (x, y, z). The script gives x and y for positions and scales.
struct Vector3 {
    float x = 0, y = 0, z = 0;
    friend bool operator==(const Vector3&, const Vector3&) = default;
};

}  // namespace morvane
