// The keyboard in the model: Tab navigation over the view tree (which views it visits, in
// which order, and the wrap at both ends) and type-ahead in lists, driven by the input the
// display posts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseName.h"
#include "ToolkitFixture.h"
#include "interface/Button.h"
#include "interface/Input.h"
#include "interface/ListItem.h"
#include "interface/OutlineListView.h"
#include "interface/TextControl.h"
#include "interface/TextView.h"

namespace zyl::test {
namespace {

class KeyboardTest : public ToolkitTest {};

std::vector<std::string> Names(const std::vector<View*>& views)
{
    std::vector<std::string> names;
    for (const View* view : views)
        names.push_back(view->Name());
    return names;
}

TEST_F(KeyboardTest, NavigationTakesShownEnabledNavigableViewsInReadingOrderDepthFirst)
{
    auto* window = new TestWindow(Rect(10, 10, 310, 210), "Keys");
    auto* group = new View(Rect(0, 50, 300, 150), "group", kFollowLeftTop, kWillDraw);
    // Added right before left and bottom before top: the order follows the frames.
    group->AddChild(new Button(Rect(100, 10, 150, 30), "right", "R", nullptr));
    group->AddChild(new Button(Rect(10, 10, 60, 30), "left", "L", nullptr));
    group->AddChild(new Button(Rect(10, 40, 60, 60), "below", "B", nullptr));
    auto* disabled = new Button(Rect(100, 40, 150, 60), "disabled", "D", nullptr);
    disabled->SetEnabled(false);
    group->AddChild(disabled);
    auto* hidden = new Button(Rect(200, 40, 250, 60), "hidden", "H", nullptr);
    hidden->Hide();
    group->AddChild(hidden);
    group->AddChild(new View(Rect(200, 10, 250, 30), "plain", kFollowLeftTop, kWillDraw));
    window->AddChild(group);
    // A text view takes part without the navigable flag; the field above the group comes first.
    window->AddChild(new TextView(Rect(0, 160, 300, 200), "text", Rect(0, 0, 300, 40),
                                  kFollowLeftTop, kWillDraw));
    window->AddChild(new TextControl(Rect(0, 0, 100, 20), "field", "", "", nullptr));
    window->Show();

    const std::vector<std::string> order = {"field", "left", "right", "below", "text"};
    ASSERT_TRUE(RunIn(window, [&] { EXPECT_EQ(Names(window->NavigationOrder()), order); }));
    // From no focus Tab goes to the first, Shift+Tab to the last; both wrap.
    ASSERT_EQ(input::Navigate(window), kOk);
    ASSERT_TRUE(RunIn(window, [&] { EXPECT_EQ(window->CurrentFocus()->Name(), "field"); }));
    ASSERT_EQ(input::Navigate(window, true), kOk);
    ASSERT_TRUE(RunIn(window, [&] { EXPECT_EQ(window->CurrentFocus()->Name(), "text"); }));
    ASSERT_EQ(input::Navigate(window), kOk);
    ASSERT_TRUE(RunIn(window, [&] { EXPECT_EQ(window->CurrentFocus()->Name(), "field"); }));
    // The screen reports its focus too; Tab goes on from there.
    ASSERT_EQ(input::Focus(window->FindView("right")), kOk);
    ASSERT_EQ(input::Navigate(window), kOk);
    ASSERT_TRUE(RunIn(window, [&] {
        EXPECT_EQ(window->CurrentFocus()->Name(), "below");
        EXPECT_TRUE(window->FindView("below")->IsFocus());
    }));
}

struct TypeAheadCase {
    const char* name;
    int32_t selected;               // before typing
    std::vector<std::string> keys;  // each posted as one key, without a pause
    int32_t expected;
};

// The entries of a browser: level-0 entries are shown; those under collapsed "vantrel-demo"
// (index 1) are not.
const char* const kEntries[] = {"Vantrel",      "vantrel-demo", "Vantrel Demo", "Main",
                                "vantrel-send", "Tracker",      "tracker"};
const uint32_t kLevels[] = {0, 0, 1, 2, 0, 0, 0};

const TypeAheadCase kTypeAheadCases[] = {
    {"a letter selects the next entry beginning with it", -1, {"t"}, 5},
    {"letters of either case alike", -1, {"T"}, 5},
    {"the same letter again goes on to the next", 5, {"t"}, 6},
    {"and wraps round to the first", 6, {"t"}, 5},
    {"a longer prefix keeps the selection while it matches", 0, {"v", "a", "n"}, 1},
    {"a prefix past the words entries share", -1, {"v", "a", "n", "t", "r", "e", "l", "-", "s"}, 4},
    {"hidden entries are skipped", 1, {"m"}, 1},
    {"no entry begins with it: the selection stays", 0, {"x"}, 0},
    {"a space alone does nothing", 0, {" "}, 0},
};

class TypeAheadTest : public ToolkitTest, public ::testing::WithParamInterface<TypeAheadCase> {};

TEST_P(TypeAheadTest, MovesTheSelectionToTheNextShownEntryBeginningWithTheTypedLetters)
{
    const TypeAheadCase& c = GetParam();
    auto* window = new TestWindow(Rect(100, 80, 260, 280), "Vantrel", kNotZoomable);
    auto* list =
        new OutlineListView(window->Bounds(), "ScriptView", kSingleSelectionList, kFollowAll);
    for (size_t i = 0; i < std::size(kEntries); ++i)
        list->AddItem(new StringItem(kEntries[i], kLevels[i], false));
    list->Select(c.selected);
    window->AddChild(list);
    window->Show();
    for (const std::string& key : c.keys)
        ASSERT_EQ(input::TypeKeys(list, key), kOk);
    ASSERT_TRUE(RunIn(window, [&] { EXPECT_EQ(list->CurrentSelection(), c.expected); }));
}

INSTANTIATE_TEST_SUITE_P(Keys, TypeAheadTest, ::testing::ValuesIn(kTypeAheadCases), CaseName());

}  // namespace
}  // namespace zyl::test
