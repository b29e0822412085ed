#include "FltkWidgets.h"

#include <cmath>
#include <string>

#include <FL/Fl.H>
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

void InstallLiteralLabels()
{
    Fl::set_labeltype(kLiteralLabel, &DrawLiteral, &MeasureLiteral);
}

PixelRect ToPixels(const Rect& rect)
{
    int left = int(std::lround(rect.left));
    int top = int(std::lround(rect.top));
    int right = int(std::lround(rect.right));
    int bottom = int(std::lround(rect.bottom));
    return {left, top, right > left ? right - left : 0, bottom > top ? bottom - top : 0};
}

Fl_Color ToFlColor(uint8_t red, uint8_t green, uint8_t blue)
{
    return fl_rgb_color(red, green, blue);
}

}  // namespace zyl::fltk
