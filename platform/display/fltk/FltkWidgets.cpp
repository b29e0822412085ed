#include "FltkWidgets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/fl_draw.H>

namespace zyl::fltk {

namespace {

void DrawLiteral(const Fl_Label* label, int x, int y, int w, int h, Fl_Align align)
{
    fl_font(label->font, label->size);
    fl_color(label->color);
    char shortcuts = fl_draw_shortcut;
    fl_draw_shortcut = 0;
    std::string text = label->value ? label->value : "";
    if (align & FL_ALIGN_CLIP)
        text = FitLabel(text, w, [](const std::string& s) { return fl_width(s.c_str()); });
    fl_draw(text.c_str(), x, y, w, h, align, label->image, 0);
    fl_draw_shortcut = shortcuts;
}

void MeasureLiteral(const Fl_Label* label, int& w, int& h)
{
    fl_font(label->font, label->size);
    w = 0;
    fl_measure(label->value, w, h, 0);
}

}  // namespace

std::string FitLabel(const std::string& text, double width,
                     const std::function<double(const std::string&)>& measure)
{
    if (text.find('\n') != std::string::npos || measure(text) <= width)
        return text;
    const double room = width - measure(kEllipsis);
    std::string fitted = text;
    while (!fitted.empty() && measure(fitted) > room) {
        size_t last = fitted.size() - 1;
        while (last > 0 && (static_cast<unsigned char>(fitted[last]) & 0xC0) == 0x80)
            --last;  // back to the first byte of the last UTF-8 character
        fitted.erase(last);
    }
    return fitted + kEllipsis;
}

namespace {

bool IsWordEnd(char c)
{
    return c == '_' || c == ' ';
}

// The length of the words every choice (and `text`) begins with: up to and including the last
// word separator they share.
size_t CommonWords(const std::string& text, const std::vector<std::string>& choices)
{
    size_t common = text.size();
    for (const std::string& choice : choices) {
        size_t n = 0;
        while (n < common && n < choice.size() && choice[n] == text[n])
            ++n;
        common = n;
    }
    while (common > 0 && !IsWordEnd(text[common - 1]))
        --common;
    return common;
}

// How much of `text` a reader must see to tell it from the other choices: up to the end of
// the first word at which it differs from every one of them.
size_t DistinctLength(const std::string& text, const std::vector<std::string>& choices)
{
    size_t needed = 0;
    for (const std::string& choice : choices) {
        if (choice == text)
            continue;
        size_t n = 0;
        while (n < text.size() && n < choice.size() && choice[n] == text[n])
            ++n;
        needed = std::max(needed, std::min(n + 1, text.size()));
    }
    while (needed < text.size() && !IsWordEnd(text[needed]))
        ++needed;
    return needed;
}

// The characters before the ellipsis of a FitLabel result (all of them if it was not cut).
size_t KeptLength(const std::string& fitted, const std::string& text)
{
    if (fitted == text)
        return text.size();
    return fitted.size() >= std::strlen(kEllipsis) ? fitted.size() - std::strlen(kEllipsis) : 0;
}

}  // namespace

std::string FitDistinct(const std::string& text, const std::vector<std::string>& choices,
                        double width, const std::function<double(const std::string&)>& measure)
{
    if (measure(text) <= width)
        return text;
    const size_t needed = DistinctLength(text, choices);
    const std::string head = FitLabel(text, width, measure);
    const size_t headKept = KeptLength(head, text);
    if (headKept >= needed)
        return head;
    // A text shown as "…part…" could be any choice that holds `part`: it must be in no other.
    auto unique = [&](const std::string& part) {
        for (const std::string& choice : choices) {
            if (choice != text && choice.find(part) != std::string::npos)
                return false;
        }
        return true;
    };
    const std::string ellipsis = kEllipsis;
    const double rest = width - measure(ellipsis);
    std::vector<size_t> starts;  // where the shown part may begin: at words after the shared ones
    for (size_t from = CommonWords(text, choices); from > 0 && from < needed; ++from) {
        if (IsWordEnd(text[from - 1]))
            starts.push_back(from);
    }
    // Last of all, a part that begins inside a word, if that is what tells it apart.
    std::vector<size_t> anywhere;
    for (size_t from = CommonWords(text, choices); from < needed; ++from) {
        if ((static_cast<unsigned char>(text[from]) & 0xC0) != 0x80)
            anywhere.push_back(from);
    }
    for (int pass = 0; pass < 3; ++pass) {
        const bool whole = pass == 0;
        for (size_t from : pass < 2 ? starts : anywhere) {
            if (rest <= 0)
                break;
            const std::string tail = text.substr(from);
            const std::string shown = FitLabel(tail, rest, measure);
            const size_t kept = KeptLength(shown, tail);
            if (kept > 0 && (!whole || from + kept >= needed) && unique(tail.substr(0, kept)))
                return ellipsis + shown;
        }
    }
    return head;
}

int FieldLabelRoom(int divider)
{
    return std::max(0, divider - 1);
}

int MenuFieldTextRoom(int width)
{
    // FLTK's menu button: an up box, and an arrow of (size - 3) rounded down to even pixels
    // one pixel inside the box's right side; the text keeps 2 pixels from the arrow.
    const Fl_Boxtype box = FL_UP_BOX;
    const int arrow = (kTextSize - 3) & -2;
    const int arrowLeft = width - Fl::box_dx(box) - Fl::box_dw(box) - arrow - 1;
    return std::max(0, arrowLeft - 2 - Fl::box_dx(box));
}

int ButtonLabelRoom(int width)
{
    // A centred label has the inside of the button's up box.
    return std::max(0, width - Fl::box_dw(FL_UP_BOX));
}

void InstallLiteralLabels()
{
    Fl::set_labeltype(kLiteralLabel, &DrawLiteral, &MeasureLiteral);
    Fl::set_font(kTextFont, kTextFontName);
}

int ToPixel(double value)
{
    return int(std::lround(value));
}

PixelRect ToPixels(const Rect& rect)
{
    const int left = ToPixel(rect.left);
    const int top = ToPixel(rect.top);
    const int right = ToPixel(rect.right);
    const int bottom = ToPixel(rect.bottom);
    return {left, top, right > left ? right - left : 0, bottom > top ? bottom - top : 0};
}

Fl_Color ToFlColor(uint8_t red, uint8_t green, uint8_t blue)
{
    return fl_rgb_color(red, green, blue);
}

Fl_Group* NewFixedGroup()
{
    Fl_Group::current(nullptr);
    auto* group = new Fl_Group(0, 0, 1, 1);
    group->end();
    group->resizable(nullptr);
    group->clip_children(1);
    group->box(FL_NO_BOX);
    Fl_Group::current(nullptr);
    return group;
}

}  // namespace zyl::fltk
