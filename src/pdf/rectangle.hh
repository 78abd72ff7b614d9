#pragma once

namespace tessimo::pdf {

// A page rectangle: lower-left and upper-right corners in points, with a
// rotation in degrees. Width and height are differences of the stored
// single-precision corners, worked out in extended precision and not rounded.
class Rectangle {
public:
    constexpr Rectangle(float llx, float lly, float urx, float ury, int rotation = 0)
        : llx_(llx), lly_(lly), urx_(urx), ury_(ury), rotation_(rotation) {}

    constexpr float left() const { return llx_; }
    constexpr float bottom() const { return lly_; }
    constexpr float right() const { return urx_; }
    constexpr float top() const { return ury_; }
    constexpr int rotation() const { return rotation_; }

    constexpr long double width() const { return static_cast<long double>(urx_) - llx_; }
    constexpr long double height() const { return static_cast<long double>(ury_) - lly_; }

    // The rectangle turned by 90 degrees: corners' x and y exchanged, rotation + 90 mod 360.
    constexpr Rectangle rotate() const { return Rectangle(lly_, llx_, ury_, urx_, (rotation_ + 90) % 360); }

    friend constexpr bool operator==(const Rectangle&, const Rectangle&) = default;

private:
    float llx_;
    float lly_;
    float urx_;
    float ury_;
    int rotation_;
};

}  // namespace tessimo::pdf
