/*
 * Turns the facts read about one accessible object (level, role, interface bits, two state flags)
 * into the ordered list of suites it answers, each with its property info. SuitesFor picks the
 * standard suites by level and role, then walks the interface table, then adds the outline and
 * handler suites; the property info is gathered from the shared property entries. ValueKindFor
 * decides separately, from the same facts, how the object's value is read. Nothing here asks the
 * bus, so the results are only as good as the facts the caller has filled in.
 */
#include "atspi/Suites.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "atspi/Properties.h"
#include "messaging/Codes.h"
#include "messaging/Outline.h"

namespace zyl::atspi {

namespace {

// One row ties a bus name to its bit and its suite. Row order, not bit order, sets the listing
// order: Component (bit 2) comes before Action (bit 1).
struct InterfaceName {
    const char* bus;  // as the bus names it
    uint32_t bit;
    const char* suite;  // the suite the bridge answers for it
};

// In the order their suites are listed.
constexpr InterfaceName kInterfaces[] = {
    {"Accessible", kAccessible, kAccessibleSuite},
    {"Component", kComponent, kComponentSuite},
    {"Text", kText, kTextSuite},
    {"EditableText", kEditableText, kEditableTextSuite},
    {"Value", kValue, kValueSuite},
    {"Action", kAction, kActionSuite},
    {"Selection", kSelection, kSelectionSuite},
    {"Table", kTable, kTableSuite},
    {"TableCell", kTableCell, "suite/vnd.Zyl-atspi-table-cell"},
    {"Image", kImage, "suite/vnd.Zyl-atspi-image"},
    {"Hypertext", kHypertext, "suite/vnd.Zyl-atspi-hypertext"},
    {"Hyperlink", kHyperlink, "suite/vnd.Zyl-atspi-hyperlink"},
    {"Document", kDocument, "suite/vnd.Zyl-atspi-document"},
    {"Collection", kCollection, "suite/vnd.Zyl-atspi-collection"},
};

bool RoleIn(const std::string& role, std::initializer_list<const char*> roles)
{
    return std::any_of(roles.begin(), roles.end(), [&](const char* r) { return role == r; });
}

// Roles whose object holds text a user types.
bool IsTextRole(const std::string& role)
{
    return RoleIn(role, {"text", "entry", "password text", "paragraph", "document text", "terminal",
                         "editbar"});
}

// Roles a user operates: the platform's controls.
bool IsControlRole(const std::string& role)
{
    return RoleIn(role, {"push button", "toggle button", "check box", "radio button", "menu item",
                         "check menu item", "radio menu item", "combo box", "slider", "spin button",
                         "scroll bar", "dial", "page tab", "switch", "link", "push button menu"}) ||
           IsTextRole(role);
}

bool IsToggleRole(const std::string& role)
{
    return RoleIn(role, {"toggle button", "check box", "radio button", "check menu item",
                         "radio menu item", "switch"});
}

// A suite's property info: its listings in the bridge's property entries, in their order.
PropertyInfo InfoOf(const char* suite)
{
    // A suite that no property lists gets an info without entries, and a property with two
    // listings for the same suite gets two.
    std::vector<PropertyEntry> entries;
    for (const BridgeProperty& property : BridgeProperties()) {
        for (const Listing& listing : property.listings) {
            if (std::strcmp(listing.suite, suite) != 0)
                continue;
            PropertyEntry entry;
            entry.name = property.name;
            // std::copy checks no bounds, so the arrays of PropertyEntry must be at least as long
            // as those of Listing.
            std::copy(std::begin(listing.commands), std::end(listing.commands), entry.commands);
            std::copy(std::begin(listing.kinds), std::end(listing.kinds), entry.specifiers);
            std::copy(std::begin(listing.types), std::end(listing.types), entry.types);
            entry.usage = listing.usage;
            entries.push_back(std::move(entry));
        }
    }
    return PropertyInfo(std::move(entries));
}

}  // namespace

// The match is exact and case-sensitive. The 0 for an unknown name can be ORed into a mask without
// effect.
uint32_t InterfaceBit(const std::string& name)
{
    for (const InterfaceName& i : kInterfaces) {
        if (name == i.bus)
            return i.bit;
    }
    return 0;
}

bool MayManageDescendants(const std::string& role)
{
    return RoleIn(role,
                  {"table", "tree table", "tree", "list", "list box", "layered pane", "tree item"});
}

// Text roles count because multiLine chooses between the text view and text control suites.
bool StatesShapeSuites(const std::string& role)
{
    return MayManageDescendants(role) || IsTextRole(role);
}

bool IsListView(const NodeFacts& facts)
{
    return facts.level == Level::kView && facts.managesDescendants;
}

// A table at view level that has the Table interface but doesn't manage its descendants has items
// without being a list view.
bool HasItems(const NodeFacts& facts)
{
    return IsListView(facts) || (facts.level == Level::kView && (facts.interfaces & kTable));
}

// The first match wins, so order matters: a combo box that also has Text reads as a choice, and a
// check box with Value reads as a number.
ValueKind ValueKindFor(const NodeFacts& facts)
{
    if (facts.interfaces & kValue)
        return ValueKind::kNumber;
    if (facts.role == "combo box")
        return ValueKind::kChoice;
    if (facts.interfaces & kText)
        return ValueKind::kText;
    if (IsToggleRole(facts.role))
        return ValueKind::kChecked;
    return ValueKind::kNone;
}

std::vector<Suite> SuitesFor(const NodeFacts& facts)
{
    std::vector<Suite> suites;
    switch (facts.level) {
    case Level::kApplication:
        suites.push_back({kApplicationSuite, InfoOf(kApplicationSuite)});
        break;
    case Level::kWindow:
        suites.push_back({kWindowSuite, InfoOf(kWindowSuite)});
        break;
    case Level::kView:
        if (IsListView(facts)) {
            suites.push_back({kListViewSuite, InfoOf(kListViewSuite)});
        } else if (IsTextRole(facts.role) && !(facts.interfaces & kValue) &&
                   (facts.interfaces & kText)) {
            if (facts.multiLine) {
                suites.push_back({kTextViewSuite, InfoOf(kTextViewSuite)});
            } else {
                suites.push_back({kTextControlSuite, InfoOf(kTextControlSuite)});
                suites.push_back({kControlSuite, InfoOf(kControlSuite)});
            }
        } else if (IsControlRole(facts.role)) {
            suites.push_back({kControlSuite, InfoOf(kControlSuite)});
        }
        suites.push_back({kViewSuite, InfoOf(kViewSuite)});
        break;
    }
    // A single-line "entry" with Accessible, Text and EditableText gets text control, control,
    // view, then those three in table order, then outline and handler.
    for (const InterfaceName& i : kInterfaces) {
        if (facts.interfaces & i.bit)
            suites.push_back({i.suite, InfoOf(i.suite)});
    }
    suites.push_back({kOutlineSuite, InfoOf(kOutlineSuite)});
    suites.push_back({kHandlerSuite, InfoOf(kHandlerSuite)});
    return suites;
}

std::vector<std::string> SuiteNamesFor(const NodeFacts& facts)
{
    std::vector<std::string> names;
    // The names can be moved out because the list is a temporary, kept alive until the loop ends.
    for (Suite& s : SuitesFor(facts))
        names.push_back(std::move(s.name));
    return names;
}

}  // namespace zyl::atspi
