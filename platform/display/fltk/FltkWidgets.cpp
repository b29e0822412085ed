#include "FltkWidgets.h"

#include <cmath>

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
    fl_draw(label->value, x, y, w, h, align, label->image, 0);
    fl_draw_shortcut = shortcuts;
}

void MeasureLiteral(const Fl_Label* label, int& w, int& h)
{
    fl_font(label->font, label->size);
    w = 0;
    fl_measure(label->value, w, h, 0);
}

}  // namespace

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
