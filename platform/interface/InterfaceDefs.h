// Constants and small types shared by every part of the interface toolkit: colours, resizing
// modes, view flags, window kinds and flags, border styles, list and menu options.
#pragma once

#include <cstdint>

namespace zyl {

// A colour with 8-bit red, green, blue and alpha channels.
struct Color {
    uint8_t red = 0, green = 0, blue = 0, alpha = 255;
    bool operator==(const Color&) const = default;
};

// How a view follows its parent when the parent's size changes by (dw, dh):
//   kFollowNone, kFollowLeftTop  keep the frame as it is;
//   kFollowAll                   right += dw, bottom += dh (follows all four sides);
//   kFollowRightBottom           offset by (dw, dh) (keeps its size and its distance from the
//                                right and bottom edges);
//   kFollowLeftRightBottom       right += dw, top += dh, bottom += dh (keeps its height, moves
//                                with the bottom edge, stretches with the width).
enum ResizingMode : uint32_t {
    kFollowNone = 0,
    kFollowLeftTop = 1,
    kFollowAll = 2,
    kFollowRightBottom = 3,
    kFollowLeftRightBottom = 4,
};

// View flags, combined with |.
enum ViewFlags : uint32_t {
    kWillDraw = 1u << 0,       // the view draws itself
    kNavigable = 1u << 1,      // takes the keyboard focus by navigation (Tab)
    kNavigableJump = 1u << 2,  // takes part in group navigation
    kFrameEvents = 1u << 3,    // FrameMoved / FrameResized are called on frame changes
};

// The kind of a window: its border and title tab.
enum WindowKind : uint32_t {
    kTitledWindow = 1,    // title tab with a close box; movable and minimisable
    kBorderedWindow = 2,  // a plain border, no title tab
};

// Window flags, combined with |.
enum WindowFlags : uint32_t {
    kNotZoomable = 1u << 0,
    kNotResizable = 1u << 1,  // the user cannot resize it; ResizeBy from code still works
    kNotClosable = 1u << 2,   // no close box
    kNotMovable = 1u << 3,
    kNotMinimizable = 1u << 4,
};

// The workspace a window opens on; only the current one exists.
constexpr uint32_t kCurrentWorkspace = 0;

enum BorderStyle : uint32_t {
    kNoBorder = 0,
    kPlainBorder = 1,
    kFancyBorder = 2,
};

enum MenuLayout : uint32_t {
    kItemsInColumn = 0,
    kItemsInRow = 1,
};

enum ListViewType : uint32_t {
    kSingleSelectionList = 0,  // the only kind: at most one item is selected
};

// A font choice; the toolkit draws every text in its one system font, so a font is accepted
// and remembered but changes nothing on screen.
struct Font {
    enum Face : uint32_t { kPlain = 0, kBold = 1, kFixed = 2 };
    Face face = kPlain;
    float size = 12;
    bool operator==(const Font&) const = default;
};
inline constexpr Font kPlainFont{Font::kPlain, 12};
inline constexpr Font kBoldFont{Font::kBold, 12};
inline constexpr Font kFixedFont{Font::kFixed, 12};
constexpr uint32_t kFontAll = 0xffffffffu;  // every attribute of a font

}  // namespace zyl
