#pragma once

namespace platform {

struct Vec2 {
    float x = 0;
    float y = 0;
    bool operator==(const Vec2&) const = default;
};

struct Vec3 {
    float x = 0;
    float y = 0;
    float z = 0;
    bool operator==(const Vec3&) const = default;
};

// Colour channels 0..1.
struct Color {
    float r = 1;
    float g = 1;
    float b = 1;
    float a = 1;
    bool operator==(const Color&) const = default;
};

// An axis-aligned rectangle; (x, y) is its bottom-left corner.
struct RectF {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    bool Contains(float px, float py) const {
        return px >= x && px <= x + width && py >= y && py <= y + height;
    }
    bool operator==(const RectF&) const = default;
};

// Inner margins of a layout group, in canvas units.
struct Padding {
    float left = 0;
    float right = 0;
    float top = 0;
    float bottom = 0;
};

// An affine 3D transform (rotation and scale in m, then translation t); the screen is its
// orthographic projection on x and y.
struct Affine {
    float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float t[3] = {0, 0, 0};

    Vec3 Apply(Vec3 p) const {
        return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + t[0],
                m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + t[1],
                m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + t[2]};
    }
    Affine operator*(const Affine& o) const {
        Affine r;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j];
            }
            r.t[i] = m[i][0] * o.t[0] + m[i][1] * o.t[1] + m[i][2] * o.t[2] + t[i];
        }
        return r;
    }
    // Translation, then Euler rotation in degrees (z, then x, then y), then scale.
    static Affine Compose(Vec3 position, Vec3 eulerDegrees, Vec3 scale);
    // The axis-aligned bounds of a rectangle (z = 0) once transformed.
    RectF Bounds(const RectF& r) const;
};

}  // namespace platform
