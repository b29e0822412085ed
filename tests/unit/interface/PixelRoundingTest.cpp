// How the FLTK backend turns model coordinates into whole pixels: to the nearest pixel on
// either side of zero, so that a frame moved left by a fraction lands where one moved right by
// the same fraction lands, mirrored.
#include <gtest/gtest.h>

#include "display/fltk/FltkWidgets.h"

namespace zyl::test {
namespace {

TEST(PixelRounding, RoundsToTheNearestPixelOnBothSidesOfZero)
{
    const struct {
        double value;
        int pixel;
    } cases[] = {
        {0.0, 0},   {0.4, 0},   {0.5, 1},   {0.7, 1},   {2.5, 3},   {-0.4, 0},
        {-0.5, -1}, {-0.7, -1}, {-1.2, -1}, {-1.6, -2}, {-2.5, -3}, {-430.0, -430},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fltk::ToPixel(c.value), c.pixel) << c.value;
}

TEST(PixelRounding, AFrameLeftOfTheOriginKeepsItsSize)
{
    // (-10.7, -3.6) to (19.3, 6.4): 30 by 10, from the pixel at (-11, -4).
    EXPECT_EQ(fltk::ToPixels(Rect(-10.7f, -3.6f, 19.3f, 6.4f)), (fltk::PixelRect{-11, -4, 30, 10}));
}

}  // namespace
}  // namespace zyl::test
