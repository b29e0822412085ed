// Every text of the Send window measured in the display's own face against the room its
// frame leaves (frames as the Send window has them: a divider of 75 in a command field 200
// wide, kind fields 130 wide, buttons 40, 55 and 60 wide, a box 400 wide). FLTK measures on
// the X server, so this runs on one (label "gui"); it draws nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include "GuiEnv.h"
#include "display/fltk/FltkWidgets.h"

namespace zyl::test {
namespace {

const std::vector<std::string> kCommands = {"ZYL_GET_PROPERTY",        "ZYL_SET_PROPERTY",
                                            "ZYL_CREATE_PROPERTY",     "ZYL_DELETE_PROPERTY",
                                            "ZYL_COUNT_PROPERTIES",    "ZYL_EXECUTE_PROPERTY",
                                            "ZYL_GET_SUPPORTED_SUITES"};
const std::vector<std::string> kKinds = {"ZYL_DIRECT_SPECIFIER", "ZYL_INDEX_SPECIFIER",
                                         "ZYL_NAME_SPECIFIER",   "ZYL_REVERSE_INDEX_SPECIFIER",
                                         "ZYL_RANGE_SPECIFIER",  "ZYL_REVERSE_RANGE_SPECIFIER",
                                         "ZYL_ID_SPECIFIER"};
const std::vector<std::string> kNoChoices;

enum class Room { kFieldLabel, kMenuText, kButton, kBoxLabel };

struct LabelCase {
    const char* where;
    std::string text;
    Room room;
    int width;  // the divider, the menu button's width, the button's width or the box's
    const std::vector<std::string>* choices;
    bool whole;  // the text must show whole
};

std::vector<LabelCase> SendWindowLabels()
{
    std::vector<LabelCase> cases = {
        {"command field label", "Message Type:", Room::kFieldLabel, 75, &kNoChoices, true},
        {"box label", "Specifiers", Room::kBoxLabel, 400, &kNoChoices, true},
        {"Add", "Add", Room::kButton, 40, &kNoChoices, true},
        {"Remove", "Remove", Room::kButton, 55, &kNoChoices, true},
        {"Send", "Send", Room::kButton, 60, &kNoChoices, true},
    };
    // The command field is 200 wide with its divider at 75; a kind field is 130 wide.
    for (const std::string& command : kCommands)
        cases.push_back({"command menu", command, Room::kMenuText, 125, &kCommands,
                         command == "ZYL_GET_PROPERTY" || command == "ZYL_SET_PROPERTY"});
    for (const std::string& kind : kKinds)
        cases.push_back({"kind field", kind, Room::kMenuText, 130, &kKinds,
                         kind == "ZYL_INDEX_SPECIFIER" || kind == "ZYL_NAME_SPECIFIER" ||
                             kind == "ZYL_ID_SPECIFIER"});
    return cases;
}

double Measure(const std::string& text)
{
    fl_font(fltk::kTextFont, fltk::kTextSize);
    return fl_width(text.c_str());
}

int RoomOf(const LabelCase& c)
{
    switch (c.room) {
    case Room::kFieldLabel:
        return fltk::FieldLabelRoom(c.width);
    case Room::kMenuText:
        return fltk::MenuFieldTextRoom(c.width);
    case Room::kButton:
        return fltk::ButtonLabelRoom(c.width);
    case Room::kBoxLabel:
        return c.width - 2 * Fl::box_dx(FL_ENGRAVED_BOX) - 6;
    }
    return 0;
}

TEST(SendWindowLabels, EveryTextFitsItsRoomWholeOrCutDistinctly)
{
    ASSERT_TRUE(HaveXDisplay());
    fl_open_display();
    ASSERT_NE(fl_display, nullptr);
    fltk::InstallLiteralLabels();

    std::vector<std::string> shownCommands, shownKinds;
    for (const LabelCase& c : SendWindowLabels()) {
        SCOPED_TRACE(std::string(c.where) + ": " + c.text);
        const int room = RoomOf(c);
        const std::string shown = fltk::FitDistinct(c.text, *c.choices, room, Measure);
        EXPECT_LE(Measure(shown), room)
            << "\"" << shown << "\" is " << Measure(shown) << " pixels wide in a room of " << room;
        if (c.whole) {
            EXPECT_EQ(shown, c.text)
                << "cut in a room of " << room << " (it needs " << Measure(c.text) << ")";
        }
        std::printf("%-20s %-28s room %3d: %s\n", c.where, c.text.c_str(), room, shown.c_str());
        if (c.choices == &kCommands)
            shownCommands.push_back(shown);
        if (c.choices == &kKinds)
            shownKinds.push_back(shown);
    }
    // No two commands and no two kinds look alike.
    for (const auto* shown : {&shownCommands, &shownKinds}) {
        for (size_t i = 0; i < shown->size(); ++i) {
            for (size_t j = i + 1; j < shown->size(); ++j)
                EXPECT_NE((*shown)[i], (*shown)[j]);
        }
    }
    // The specifier kinds that differ in one word show that word.
    const auto reverseIndex = shownKinds.at(3), reverseRange = shownKinds.at(5);
    EXPECT_NE(reverseIndex.find("INDEX"), std::string::npos) << reverseIndex;
    EXPECT_NE(reverseRange.find("RANGE"), std::string::npos) << reverseRange;
    EXPECT_NE(shownCommands.at(6).find("SUPPORTED"), std::string::npos) << shownCommands.at(6);
    fl_close_display();
}

}  // namespace
}  // namespace zyl::test
