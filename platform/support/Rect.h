// A rectangle in the platform's coordinate units: left, top, right, bottom, y downwards.
// Width is right - left (no +1): a frame (0, 0, 430, 300) is 430 wide and 300 high.
#pragma once

namespace zyl {

struct Point {
    float x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    float left = 0, top = 0, right = 0, bottom = 0;

    constexpr Rect() = default;
    constexpr Rect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}

    constexpr float Width() const { return right - left; }
    constexpr float Height() const { return bottom - top; }
    constexpr Point LeftTop() const { return {left, top}; }
    constexpr bool IsValid() const { return left <= right && top <= bottom; }
    constexpr bool Contains(Point p) const
    {
        return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
    }

    // Moves every side inward by (dx, dy); negative values grow the rectangle.
    Rect& InsetBy(float dx, float dy)
    {
        left += dx;
        top += dy;
        right -= dx;
        bottom -= dy;
        return *this;
    }
    Rect& OffsetBy(float dx, float dy)
    {
        left += dx;
        top += dy;
        right += dx;
        bottom += dy;
        return *this;
    }
    // Moves the left-top corner to (x, y), keeping the size.
    Rect& OffsetTo(float x, float y) { return OffsetBy(x - left, y - top); }

    constexpr Rect InsetByCopy(float dx, float dy) const
    {
        return {left + dx, top + dy, right - dx, bottom - dy};
    }
    constexpr Rect OffsetByCopy(float dx, float dy) const
    {
        return {left + dx, top + dy, right + dx, bottom + dy};
    }
    constexpr Rect OffsetToCopy(float x, float y) const
    {
        return {x, y, x + Width(), y + Height()};
    }

    bool operator==(const Rect&) const = default;
};

}  // namespace zyl
