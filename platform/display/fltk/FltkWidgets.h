// Small shared pieces of the FLTK backend: the label type that draws texts literally (cut to
// their frames), the text size of every widget, and the conversion of model rectangles to pixels.
//
// Threading: display thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <FL/Enumerations.H>

class Fl_Group;

#include "support/Rect.h"

namespace zyl::fltk {

// Every widget draws its texts in FLTK's default face at this size. The model's controls are
// 15 to 20 units high and their labels sized for a small face: at 11 pixels a text of capitals
// and underscores stays clear of a 15-unit field's border (at 12 its underscores fall on it),
// and a label like "Message Type:" loses less of itself to a divider of 75.
constexpr Fl_Fontsize kTextSize = 11;
// The face of every text: a condensed sans-serif, so that the model's narrow fields (a label of
// 75 units, a menu field of 130) show whole words where the usual width would cut them.
// Registered by InstallLiteralLabels; where the condensed face is missing, fontconfig gives
// the nearest sans-serif one.
constexpr Fl_Font kTextFont = FL_FREE_FONT;
inline constexpr const char* kTextFontName = " DejaVu Sans Condensed";  // ' ': regular

// A label type that draws a label as it is: FLTK's normal labels read "@" as the start of a
// symbol and "&" as a shortcut mark, and the model's labels are plain texts.
constexpr Fl_Labeltype kLiteralLabel = FL_FREE_LABELTYPE;
// Registers kLiteralLabel and kTextFont; called once by the display thread before any widget
// exists.
void InstallLiteralLabels();

// What a clipped literal label shows of `text` in `width` pixels, `measure` giving the width of
// a text: the text itself if it fits or has more than one line, else as many whole (UTF-8)
// characters as fit before kEllipsis, so that a label never ends in half a glyph.
inline constexpr const char* kEllipsis = "\xE2\x80\xA6";  // U+2026
std::string FitLabel(const std::string& text, double width,
                     const std::function<double(const std::string&)>& measure);

// What a field that shows one of several texts (a menu field showing its marked item) shows of
// `text` in `width` pixels, `choices` being all the texts it may show. The text itself if it
// fits. Otherwise it is cut so that what is left still tells it from every other choice at a
// glance: after the word that sets it apart from the others ("ZYL_COUNT_PROP…" for
// "ZYL_COUNT_PROPERTIES" among the commands); where even that does not fit, the words that all
// choices begin with go as well ("…REVERSE_INDEX_…" for "ZYL_REVERSE_INDEX_SPECIFIER" among
// the specifier kinds); where that does not fit either, from a later word, or last from a
// letter, after the shared words, as long as the part shown belongs to no other choice. Words
// end at '_' or ' '.
std::string FitDistinct(const std::string& text, const std::vector<std::string>& choices,
                        double width, const std::function<double(const std::string&)>& measure);

// The room, in pixels, that widgets of the given width leave for their texts: a field's label
// left of a divider at `divider` (it ends one pixel before it), a menu field's text between its
// box's left edge and its arrow, a button's label inside its box.
int FieldLabelRoom(int divider);
int MenuFieldTextRoom(int width);
int ButtonLabelRoom(int width);

// A model coordinate or length in whole pixels: the nearest one, halves away from zero, so
// that -0.7 gives -1 as 0.7 gives 1 (adding 0.5 and truncating would give 0).
int ToPixel(double value);

// A model rectangle in pixels: sides rounded to the nearest pixel, so a frame of
// (0, 0, 430, 300) gives 430 by 300 pixels at (0, 0).
struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const PixelRect&) const = default;
};
PixelRect ToPixels(const Rect& rect);

// An FLTK colour for a model colour (alpha is not drawn).
Fl_Color ToFlColor(uint8_t red, uint8_t green, uint8_t blue);

// A group that leaves its children where they are put (FLTK's proportional layout off: no
// resizable()), clips them and draws no box; it is in no group yet, and neither is a widget
// made after it (FLTK makes a new group the current one).
Fl_Group* NewFixedGroup();

}  // namespace zyl::fltk
