// How the FLTK backend cuts a label that is too wide for its frame. The widths come from a
// stand-in measure (one unit a character), so no display is needed.
#include <gtest/gtest.h>

#include <string>

#include "CaseName.h"
#include "display/fltk/FltkWidgets.h"

namespace zyl::test {
namespace {

// One unit for each UTF-8 character: the bytes that do not continue a character.
double CharacterCount(const std::string& text)
{
    double count = 0;
    for (unsigned char byte : text) {
        if ((byte & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

struct FitCase {
    const char* name;
    const char* text;
    double width;
    std::string expected;
};

const FitCase kFitCases[] = {
    {"wider than the text", "Message Type:", 20, "Message Type:"},
    {"exactly as wide", "Message Type:", 13, "Message Type:"},
    {"one short", "Message Type:", 12, std::string("Message Typ") + fltk::kEllipsis},
    {"much narrower", "Message Type:", 10, std::string("Message T") + fltk::kEllipsis},
    {"room for the ellipsis alone", "Message Type:", 1, fltk::kEllipsis},
    {"no room at all", "Message Type:", 0, fltk::kEllipsis},
    {"a character of two bytes is kept whole", "Gr\xC3\xB6\xC3\x9F" "e:", 4,
     std::string("Gr\xC3\xB6") + fltk::kEllipsis},
    {"a text of two lines is left alone", "two\nlines", 3, "two\nlines"},
    {"an empty text", "", 0, ""},
};

class FitLabelTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitLabelTest, CutsAtAWholeCharacterAndEndsInAnEllipsis)
{
    const FitCase& c = GetParam();
    EXPECT_EQ(fltk::FitLabel(c.text, c.width, CharacterCount), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Widths, FitLabelTest, ::testing::ValuesIn(kFitCases), CaseName());

}  // namespace
}  // namespace zyl::test
