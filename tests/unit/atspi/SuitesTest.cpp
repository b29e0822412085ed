// Which suites a bridged object answers, from its place, role, interfaces and states; how its
// "Value" reads; and the property info that goes with each suite.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "atspi/Suites.h"
#include "messaging/Codes.h"
#include "messaging/Message.h"

namespace zyl::atspi {
namespace {

// The interface bits shared by the plain window and panel cases, which therefore differ only in
// level and role.
constexpr uint32_t kWidget = kAccessible | kComponent | kCollection;

// `suites` is compared as a vector, so it fixes the order of the names as well as which ones
// appear.
struct SuiteCase {
    const char* what;
    NodeFacts facts;
    std::vector<std::string> suites;
};

// Builds the facts by hand, so the rules are tested without a live accessible object. Both flags
// default to false, and a case that needs `multiLine` has to pass `manages` first.
NodeFacts Facts(Level level, const char* role, uint32_t interfaces, bool manages = false,
                bool multiLine = false)
{
    NodeFacts f;
    f.level = level;
    f.role = role;
    f.interfaces = interfaces;
    f.managesDescendants = manages;
    f.multiLine = multiLine;
    return f;
}

// Each list starts with the suites chosen from level, role and flags, goes on with one suite per
// interface bit, and ends with outline and handler. The push button gets control and view, then
// accessible, action and image, then the closing two: seven names. A bit mask carries no order, so
// the order of the interface suites has to come from SuiteNamesFor itself.
TEST(Suites, EachKindOfObjectAnswersTheStandardSuitesThatFitThenOnePerInterface)
{
    const SuiteCase cases[] = {
        {"the application",
         Facts(Level::kApplication, "application", kAccessible | kCollection),
         {"suite/vnd.Zyl-application", "suite/vnd.Zyl-atspi-accessible",
          "suite/vnd.Zyl-atspi-collection", "suite/vnd.Zyl-outline", "suite/vnd.Zyl-handler"}},
        {"a window",
         Facts(Level::kWindow, "frame", kWidget),
         {"suite/vnd.Zyl-window", "suite/vnd.Zyl-atspi-accessible", "suite/vnd.Zyl-atspi-component",
          "suite/vnd.Zyl-atspi-collection", "suite/vnd.Zyl-outline", "suite/vnd.Zyl-handler"}},
        {"a panel",
         Facts(Level::kView, "panel", kWidget),
         {"suite/vnd.Zyl-view", "suite/vnd.Zyl-atspi-accessible", "suite/vnd.Zyl-atspi-component",
          "suite/vnd.Zyl-atspi-collection", "suite/vnd.Zyl-outline", "suite/vnd.Zyl-handler"}},
        {"a push button",
         Facts(Level::kView, "push button", kAccessible | kAction | kImage),
         {"suite/vnd.Zyl-control", "suite/vnd.Zyl-view", "suite/vnd.Zyl-atspi-accessible",
          "suite/vnd.Zyl-atspi-action", "suite/vnd.Zyl-atspi-image", "suite/vnd.Zyl-outline",
          "suite/vnd.Zyl-handler"}},
        {"a one-line entry",
         Facts(Level::kView, "text", kAccessible | kText | kEditableText),
         {"suite/vnd.Zyl-text-control", "suite/vnd.Zyl-control", "suite/vnd.Zyl-view",
          "suite/vnd.Zyl-atspi-accessible", "suite/vnd.Zyl-atspi-text",
          "suite/vnd.Zyl-atspi-editable-text", "suite/vnd.Zyl-outline", "suite/vnd.Zyl-handler"}},
        {"a multi-line text",
         Facts(Level::kView, "text", kAccessible | kText | kEditableText, false, true),
         {"suite/vnd.Zyl-text-view", "suite/vnd.Zyl-view", "suite/vnd.Zyl-atspi-accessible",
          "suite/vnd.Zyl-atspi-text", "suite/vnd.Zyl-atspi-editable-text", "suite/vnd.Zyl-outline",
          "suite/vnd.Zyl-handler"}},
        {"a spin button: a range first, its text second",
         Facts(Level::kView, "spin button", kAccessible | kText | kEditableText | kValue),
         {"suite/vnd.Zyl-control", "suite/vnd.Zyl-view", "suite/vnd.Zyl-atspi-accessible",
          "suite/vnd.Zyl-atspi-text", "suite/vnd.Zyl-atspi-editable-text",
          "suite/vnd.Zyl-atspi-value", "suite/vnd.Zyl-outline", "suite/vnd.Zyl-handler"}},
        {"a tree view that manages its descendants",
         Facts(Level::kView, "tree table", kAccessible | kTable | kSelection, true),
         {"suite/vnd.Zyl-list-view", "suite/vnd.Zyl-view", "suite/vnd.Zyl-atspi-accessible",
          "suite/vnd.Zyl-atspi-selection", "suite/vnd.Zyl-atspi-table", "suite/vnd.Zyl-outline",
          "suite/vnd.Zyl-handler"}},
        {"a label's text does not make it a text field",
         Facts(Level::kView, "label", kAccessible | kText),
         {"suite/vnd.Zyl-view", "suite/vnd.Zyl-atspi-accessible", "suite/vnd.Zyl-atspi-text",
          "suite/vnd.Zyl-outline", "suite/vnd.Zyl-handler"}},
        {"a window that manages descendants is still a window",
         Facts(Level::kWindow, "frame", kAccessible, true),
         {"suite/vnd.Zyl-window", "suite/vnd.Zyl-atspi-accessible", "suite/vnd.Zyl-outline",
          "suite/vnd.Zyl-handler"}},
    };
    for (const SuiteCase& c : cases) {
        EXPECT_EQ(c.suites, SuiteNamesFor(c.facts)) << c.what;
        // SuitesFor builds the same suites with their property info. Just the number is compared
        // with the expected names here, which catches a suite that one of the two functions gives
        // and the other leaves out.
        const std::vector<Suite> suites = SuitesFor(c.facts);
        ASSERT_EQ(c.suites.size(), suites.size()) << c.what;
    }
}

// The rows pair up competing sources of a value to fix which one wins. A combo box with kValue
// reads as a number although its role alone would make it a choice, and with kText it stays a
// choice. A push button has the same interfaces as a check box but reads as nothing, so the
// checked state depends on the role, not on kAction.
TEST(Suites, ValueReadsAsTheRangeThenTheChoiceThenTheTextThenTheCheckedState)
{
    const struct {
        const char* role;
        uint32_t interfaces;
        ValueKind kind;
    } cases[] = {
        {"slider", kAccessible | kValue, ValueKind::kNumber},
        {"spin button", kAccessible | kValue | kText, ValueKind::kNumber},
        {"combo box", kAccessible | kAction | kSelection, ValueKind::kChoice},
        {"combo box", kAccessible | kAction | kText, ValueKind::kChoice},
        {"combo box", kAccessible | kValue, ValueKind::kNumber},
        {"text", kAccessible | kText | kEditableText, ValueKind::kText},
        {"check box", kAccessible | kAction, ValueKind::kChecked},
        {"radio button", kAccessible | kAction, ValueKind::kChecked},
        {"toggle button", kAccessible | kAction, ValueKind::kChecked},
        {"push button", kAccessible | kAction, ValueKind::kNone},
        {"panel", kAccessible, ValueKind::kNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.kind, ValueKindFor(Facts(Level::kView, c.role, c.interfaces))) << c.role;
}

// Being a list view takes both the view level and the managesDescendants flag: the first two
// checks differ only in the flag, and the third has the flag but is a window.
TEST(Suites, OnlyViewsThatManageTheirDescendantsAreListViews)
{
    EXPECT_TRUE(IsListView(Facts(Level::kView, "table", kTable, true)));
    EXPECT_FALSE(IsListView(Facts(Level::kView, "table", kTable, false)));
    EXPECT_FALSE(IsListView(Facts(Level::kWindow, "frame", 0, true)));
    // This asks about the role alone, before any state is known: whether an object of this role
    // could be one that manages its descendants.
    EXPECT_TRUE(MayManageDescendants("tree table"));
    EXPECT_TRUE(MayManageDescendants("layered pane"));
    EXPECT_FALSE(MayManageDescendants("push button"));
    // True for roles whose states change the suites: multiLine turns a "text" from a text control
    // into a text view, and managesDescendants makes a "table" a list view. A panel's suites do
    // not hang on either.
    EXPECT_TRUE(StatesShapeSuites("text"));
    EXPECT_TRUE(StatesShapeSuites("table"));
    EXPECT_FALSE(StatesShapeSuites("panel"));
}

// HasItems is wider than IsListView: a "table" view with kTable but without the flag has items,
// though the test above shows that the same facts are not a list view. The level still counts, so
// a window with kTable has none.
TEST(Suites, ListViewsAndEveryTableViewHaveItems)
{
    const struct {
        const char* what;
        NodeFacts facts;
        bool items;
    } cases[] = {
        {"a list view", Facts(Level::kView, "tree table", kTable, true), true},
        {"a list that manages its descendants", Facts(Level::kView, "list", kSelection, true),
         true},
        {"a page's table that shows its cells as views", Facts(Level::kView, "table", kTable),
         true},
        {"a panel", Facts(Level::kView, "panel", kComponent), false},
        {"a window with a table interface", Facts(Level::kWindow, "frame", kTable), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.items, HasItems(c.facts)) << c.what;
}

// The match is exact and case-sensitive, so "editabletext" gives 0. Zero is a harmless answer for
// an unknown name, since or-ing it into a mask changes nothing.
TEST(Suites, InterfaceNamesMapToTheirBitsAndUnknownOnesToNone)
{
    EXPECT_EQ(uint32_t(kEditableText), InterfaceBit("EditableText"));
    EXPECT_EQ(uint32_t(kValue), InterfaceBit("Value"));
    EXPECT_EQ(uint32_t(kAccessible), InterfaceBit("Accessible"));
    EXPECT_EQ(0u, InterfaceBit("Application"));
    EXPECT_EQ(0u, InterfaceBit("editabletext"));
    EXPECT_EQ(0u, InterfaceBit(""));
}

// The first property entry named `name` of the suite `suite` of `facts`.
const PropertyEntry* Entry(const std::vector<Suite>& suites, const std::string& suite,
                           const std::string& name)
{
    // Suite names are compared first because the same property name can occur in several suites,
    // as "Level" does in the list view and table suites.
    for (const Suite& s : suites) {
        if (s.name != suite)
            continue;
        for (int32_t i = 0; i < s.info.CountProperties(); ++i) {
            if (s.info.Properties()[i].name == name)
                return &s.info.Properties()[i];
        }
    }
    // Reached when the suite is absent or has no such property; callers assert on the pointer
    // before they read through it.
    return nullptr;
}

TEST(Suites, PropertyInfoDescribesWhatEachSuiteAnswersAndSurvivesTheWire)
{
    const std::vector<Suite> button =
        SuitesFor(Facts(Level::kView, "toggle button", kAccessible | kAction | kComponent));
    // Searched by command instead of through Entry, because the entry's name is one of the things
    // checked below. The loops do not stop at a match, so the last one found is kept.
    const PropertyEntry* execute = nullptr;
    for (const Suite& s : button) {
        if (s.name != "suite/vnd.Zyl-atspi-action")
            continue;
        for (int32_t i = 0; i < s.info.CountProperties(); ++i) {
            if (s.info.Properties()[i].commands[0] == kExecuteProperty)
                execute = &s.info.Properties()[i];
        }
    }
    ASSERT_NE(nullptr, execute);
    EXPECT_EQ("Action", execute->name);
    // The order of the specifiers is part of the check: direct first, then by index, then by name.
    EXPECT_EQ(kDirectSpecifier, execute->specifiers[0]);
    EXPECT_EQ(kIndexSpecifier, execute->specifiers[1]);
    EXPECT_EQ(kNameSpecifier, execute->specifiers[2]);

    const PropertyEntry* focused = Entry(button, "suite/vnd.Zyl-atspi-component", "Focused");
    ASSERT_NE(nullptr, focused);
    EXPECT_EQ(kGetProperty, focused->commands[0]);
    EXPECT_EQ(kSetProperty, focused->commands[1]);

    const std::vector<Suite> window =
        SuitesFor(Facts(Level::kWindow, "frame", kAccessible | kComponent));
    const PropertyEntry* title = Entry(window, "suite/vnd.Zyl-window", "Title");
    ASSERT_NE(nullptr, title);
    EXPECT_EQ(kGetProperty, title->commands[0]);
    // A zero in the second slot means that no command follows Get, unlike "Focused" above, which
    // has Set there.
    EXPECT_EQ(0u, title->commands[1]) << "a bridged window's title cannot be set";

    // Every suite's info goes through a 'SUIT' reply and back unchanged.
    const std::vector<Suite> list =
        SuitesFor(Facts(Level::kView, "table", kAccessible | kTable, true));
    // Each AddSuite call adds one name and one flattened info, so entry i of kSuitesField belongs
    // to entry i of kInfoField; the loop below relies on that pairing.
    Message reply(kReply);
    for (const Suite& s : list)
        ASSERT_EQ(kOk, AddSuite(&reply, s.name.c_str(), s.info));
    std::string flat;
    reply.Flatten(&flat);
    // Reading from a second message built only from the flat bytes shows that nothing depends on
    // the objects that were added.
    Message back;
    ASSERT_EQ(kOk, back.Unflatten(flat.data(), flat.size()));
    for (size_t i = 0; i < list.size(); ++i) {
        std::string name;
        ASSERT_EQ(kOk, back.FindString(kSuitesField, int32_t(i), &name));
        EXPECT_EQ(list[i].name, name);
        const void* data = nullptr;
        ssize_t size = 0;
        ASSERT_EQ(kOk, back.FindData(kInfoField, kPropertyInfoType, int32_t(i), &data, &size));
        PropertyInfo info;
        ASSERT_EQ(kOk, info.Unflatten(kPropertyInfoType, data, size_t(size)));
        // Only the number of properties is compared after the trip, not their contents; the checks
        // that follow look at the original list.
        EXPECT_EQ(list[i].info.CountProperties(), info.CountProperties()) << name;
    }
    const PropertyEntry* items = Entry(list, "suite/vnd.Zyl-list-view", "Item");
    ASSERT_NE(nullptr, items);
    // Entry returns the first "Item" entry, so this also fixes that the counting entry comes
    // before any other of that name.
    EXPECT_EQ(kCountProperties, items->commands[0]);
    // A row's level, in both suites that reach rows as items.
    for (const char* suite : {"suite/vnd.Zyl-list-view", "suite/vnd.Zyl-atspi-table"}) {
        // Both suites must offer the level as a read-only int32: Get is the first command, nothing
        // follows it, and the first type is kInt32Type.
        const PropertyEntry* level = Entry(list, suite, "Level");
        ASSERT_NE(nullptr, level) << suite;
        EXPECT_EQ(kGetProperty, level->commands[0]) << suite;
        EXPECT_EQ(0u, level->commands[1]) << suite;
        EXPECT_EQ(kInt32Type, level->types[0]) << suite;
    }
}

}  // namespace
}  // namespace zyl::atspi
