// How the FLTK backend cuts a label that is too wide for its frame. The widths come from a
// stand-in measure (one unit a character), so no display is needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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
    {"a character of two bytes is kept whole",
     "Gr\xC3\xB6\xC3\x9F"
     "e:",
     4, std::string("Gr\xC3\xB6") + fltk::kEllipsis},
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

// The seven kinds and seven commands of the Send window, as a menu field shows them cut to a
// room of `width` characters: each cut text must tell its choice from all the others.
const std::vector<std::string> kKinds = {"ZYL_DIRECT_SPECIFIER", "ZYL_INDEX_SPECIFIER",
                                         "ZYL_NAME_SPECIFIER",   "ZYL_REVERSE_INDEX_SPECIFIER",
                                         "ZYL_RANGE_SPECIFIER",  "ZYL_REVERSE_RANGE_SPECIFIER",
                                         "ZYL_ID_SPECIFIER"};
const std::vector<std::string> kCommands = {"ZYL_GET_PROPERTY",        "ZYL_SET_PROPERTY",
                                            "ZYL_CREATE_PROPERTY",     "ZYL_DELETE_PROPERTY",
                                            "ZYL_COUNT_PROPERTIES",    "ZYL_EXECUTE_PROPERTY",
                                            "ZYL_GET_SUPPORTED_SUITES"};

std::string E(const std::string& text)
{
    return fltk::kEllipsis + text;
}
std::string Cut(const std::string& text)
{
    return text + fltk::kEllipsis;
}

struct DistinctCase {
    const char* name;
    const std::vector<std::string>* choices;
    std::string text;
    double width;
    std::string expected;
};

const DistinctCase kDistinctCases[] = {
    {"a text that fits is whole", &kKinds, "ZYL_ID_SPECIFIER", 20, "ZYL_ID_SPECIFIER"},
    {"cut after the word that sets it apart", &kKinds, "ZYL_DIRECT_SPECIFIER", 15,
     Cut("ZYL_DIRECT_SPE")},
    {"the first word that differs", &kCommands, "ZYL_COUNT_PROPERTIES", 14, Cut("ZYL_COUNT_PRO")},
    {"without the words all share when that does not fit", &kKinds, "ZYL_REVERSE_INDEX_SPECIFIER",
     17, E(Cut("REVERSE_INDEX_S"))},
    {"the sibling likewise", &kKinds, "ZYL_REVERSE_RANGE_SPECIFIER", 17, E(Cut("REVERSE_RANGE_S"))},
    {"a later differing word", &kCommands, "ZYL_GET_SUPPORTED_SUITES", 16,
     E(Cut("GET_SUPPORTED_"))},
    {"as much of the words after the shared ones as tells it apart", &kKinds,
     "ZYL_REVERSE_RANGE_SPECIFIER", 11, E(Cut("REVERSE_R"))},
    {"from inside a word as a last resort", &kKinds, "ZYL_REVERSE_RANGE_SPECIFIER", 9,
     E(Cut("VERSE_R"))},
    {"without other choices a plain cut", nullptr, "ZYL_GET_PROPERTY", 8, Cut("ZYL_GET")},
};

class FitDistinctTest : public ::testing::TestWithParam<DistinctCase> {};

TEST_P(FitDistinctTest, KeepsWhatSetsTheTextApart)
{
    const DistinctCase& c = GetParam();
    const std::vector<std::string> none;
    const std::vector<std::string>& choices = c.choices ? *c.choices : none;
    const std::string shown = fltk::FitDistinct(c.text, choices, c.width, CharacterCount);
    EXPECT_EQ(shown, c.expected);
    EXPECT_LE(CharacterCount(shown), std::max(c.width, CharacterCount(fltk::kEllipsis)));
}

INSTANTIATE_TEST_SUITE_P(Widths, FitDistinctTest, ::testing::ValuesIn(kDistinctCases), CaseName());

// At every room from 8 characters up, no two of the kinds (nor of the commands) look alike.
TEST(FitDistinctAll, NoTwoChoicesLookAlikeAtAnyWidth)
{
    for (const std::vector<std::string>* choices : {&kKinds, &kCommands}) {
        for (double width = 8; width <= 30; ++width) {
            std::vector<std::string> shown;
            for (const std::string& text : *choices)
                shown.push_back(fltk::FitDistinct(text, *choices, width, CharacterCount));
            for (size_t i = 0; i < shown.size(); ++i) {
                EXPECT_LE(CharacterCount(shown[i]), width) << shown[i];
                for (size_t j = i + 1; j < shown.size(); ++j)
                    EXPECT_NE(shown[i], shown[j]) << "at a width of " << width;
            }
        }
    }
}

}  // namespace
}  // namespace zyl::test
