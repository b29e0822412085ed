// Small shared pieces of the FLTK backend: the label type that draws texts literally, the
// text size of every widget, and the conversion of model rectangles to pixels.
//
// Threading: display thread only.
#pragma once

#include <cstdint>

#include <FL/Enumerations.H>

#include "support/Rect.h"

namespace zyl::fltk {

// Every widget draws its texts in FLTK's default face at this size: the model's controls are
// 15 to 20 units high, and a 12-pixel font fits them with room for a border.
constexpr Fl_Fontsize kTextSize = 12;

// A label type that draws a label as it is: FLTK's normal labels read "@" as the start of a
// symbol and "&" as a shortcut mark, and the model's labels are plain texts.
constexpr Fl_Labeltype kLiteralLabel = FL_FREE_LABELTYPE;
// Registers kLiteralLabel; called once by the display thread before any widget exists.
void InstallLiteralLabels();

// A model rectangle in pixels: sides rounded to the nearest pixel, so a frame of
// (0, 0, 430, 300) gives 430 by 300 pixels at (0, 0).
struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const PixelRect&) const = default;
};
PixelRect ToPixels(const Rect& rect);

// An FLTK colour for a model colour (alpha is not drawn).
Fl_Color ToFlColor(uint8_t red, uint8_t green, uint8_t blue);

}  // namespace zyl::fltk
