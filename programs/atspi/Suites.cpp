#include "atspi/Suites.h"

#include <algorithm>
#include <initializer_list>

#include "messaging/Codes.h"
#include "messaging/Outline.h"

namespace zyl::atspi {

namespace {

PropertyEntry Property(const char* name, std::initializer_list<uint32_t> commands,
                       std::initializer_list<uint32_t> kinds, const char* usage,
                       std::initializer_list<type_code> types = {})
{
    PropertyEntry entry;
    entry.name = name;
    int i = 0;
    for (uint32_t c : commands)
        entry.commands[i++] = c;
    i = 0;
    for (uint32_t k : kinds)
        entry.specifiers[i++] = k;
    i = 0;
    for (type_code t : types)
        entry.types[i++] = t;
    entry.usage = usage;
    return entry;
}

constexpr uint32_t kDirect = kDirectSpecifier;
constexpr uint32_t kIndex = kIndexSpecifier;
constexpr uint32_t kReverse = kReverseIndexSpecifier;
constexpr uint32_t kName = kNameSpecifier;

struct InterfaceName {
    const char* bus;  // as the bus names it
    uint32_t bit;
    const char* suite;  // the suite the bridge answers for it
};

// In the order their suites are listed.
constexpr InterfaceName kInterfaces[] = {
    {"Accessible", kAccessible, "suite/vnd.Zyl-atspi-accessible"},
    {"Component", kComponent, "suite/vnd.Zyl-atspi-component"},
    {"Text", kText, "suite/vnd.Zyl-atspi-text"},
    {"EditableText", kEditableText, "suite/vnd.Zyl-atspi-editable-text"},
    {"Value", kValue, "suite/vnd.Zyl-atspi-value"},
    {"Action", kAction, "suite/vnd.Zyl-atspi-action"},
    {"Selection", kSelection, "suite/vnd.Zyl-atspi-selection"},
    {"Table", kTable, "suite/vnd.Zyl-atspi-table"},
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

PropertyInfo HandlerInfo()
{
    return PropertyInfo({
        Property("Messenger", {kGetProperty}, {kDirect},
                 "Returns a messenger aimed at exactly this object.", {kMessengerType}),
        Property("Suites", {kGetSupportedSuites}, {},
                 "Returns the suite names and their property info."),
    });
}

PropertyInfo OutlineInfo()
{
    return PropertyInfo({
        Property(kOutlineProperty, {kGetProperty}, {kDirect},
                 "Returns this object and its descendants in preorder ('OUTL': \"name\", "
                 "\"kind\", \"level\", \"count\", \"complete\", \"truncated\"), to \"depth\" "
                 "levels (default 1, at most 64) and at most \"limit\" nodes (default and most "
                 "100000).",
                 {kMessageType}),
    });
}

PropertyInfo ApplicationInfo()
{
    return PropertyInfo({
        Property("Name", {kGetProperty}, {kDirect}, "Returns the accessible application's name.",
                 {kStringType}),
        Property("Window", {kCountProperties}, {kDirect}, "Returns the number of windows.",
                 {kInt32Type}),
        Property("Window", {}, {kIndex, kReverse, kName},
                 "Passes the request on to a window, by index, reverse index or title."),
        Property("Messenger", {kGetProperty}, {kDirect},
                 "Returns a messenger aimed at the application.", {kMessengerType}),
    });
}

PropertyInfo WindowInfo()
{
    return PropertyInfo({
        Property("Title", {kGetProperty}, {kDirect}, "Returns the title (the accessible name).",
                 {kStringType}),
        Property("Frame", {kGetProperty}, {kDirect}, "Returns the frame in screen coordinates.",
                 {kRectType}),
        Property("Hidden", {kGetProperty}, {kDirect},
                 "Returns true when the window is not showing.", {kBoolType}),
        Property("View", {kCountProperties}, {kDirect}, "Returns the number of top-level views.",
                 {kInt32Type}),
        Property("View", {}, {kIndex, kReverse, kName},
                 "Passes the request on to a top-level view."),
        Property("Messenger", {kGetProperty}, {kDirect}, "Returns a messenger aimed at the window.",
                 {kMessengerType}),
    });
}

PropertyInfo ViewInfo()
{
    return PropertyInfo({
        Property("InternalName", {kGetProperty}, {kDirect},
                 "Returns the accessible name, else the role's name.", {kStringType}),
        Property("Frame", {kGetProperty}, {kDirect},
                 "Returns the frame in the parent's coordinates.", {kRectType}),
        Property("Hidden", {kGetProperty}, {kDirect}, "Returns true when the view is not showing.",
                 {kBoolType}),
        Property("View", {kCountProperties}, {kDirect}, "Returns the number of child views.",
                 {kInt32Type}),
        Property("View", {}, {kIndex, kReverse, kName}, "Passes the request on to a child view."),
        Property("Messenger", {kGetProperty}, {kDirect}, "Returns a messenger aimed at the view.",
                 {kMessengerType}),
    });
}

PropertyInfo ControlInfo()
{
    return PropertyInfo({
        Property("Label", {kGetProperty}, {kDirect}, "Returns the label.", {kStringType}),
        Property("Value", {kGetProperty, kSetProperty}, {kDirect},
                 "The value: a number for ranges (text when not whole), the text for text fields, "
                 "1 or 0 for toggles.",
                 {kInt32Type, kStringType}),
        Property("Enabled", {kGetProperty}, {kDirect}, "Returns true when the control is enabled.",
                 {kBoolType}),
    });
}

PropertyInfo TextControlInfo()
{
    return PropertyInfo({
        Property("Text", {kGetProperty, kSetProperty}, {kDirect}, "The text.", {kStringType}),
        Property("Value", {kGetProperty, kSetProperty}, {kDirect}, "The text, as \"Text\".",
                 {kStringType}),
    });
}

PropertyInfo TextViewInfo()
{
    return PropertyInfo({
        Property("Text", {kGetProperty, kSetProperty}, {kDirect}, "The whole text.", {kStringType}),
        Property("TextLength", {kGetProperty}, {kDirect}, "Returns its length in characters.",
                 {kInt32Type}),
    });
}

std::vector<PropertyEntry> ItemEntries()
{
    return {
        Property("Item", {kCountProperties}, {kDirect}, "Returns the number of items (rows).",
                 {kInt32Type}),
        Property("Item", {kGetProperty}, {kIndex, kReverse}, "Returns the item's text.",
                 {kStringType}),
        Property("Text", {kGetProperty}, {kDirect}, "Below an \"Item\" specifier: the item's text.",
                 {kStringType}),
        Property("Expanded", {kGetProperty}, {kDirect},
                 "Below an \"Item\" specifier: its sub-items are shown.", {kBoolType}),
    };
}

PropertyInfo ListViewInfo()
{
    std::vector<PropertyEntry> entries = ItemEntries();
    entries.push_back(Property("Selection", {kGetProperty, kSetProperty}, {kDirect},
                               "The index of the first selected item, or -1 (PSET -1 deselects).",
                               {kInt32Type}));
    return PropertyInfo(std::move(entries));
}

PropertyInfo InterfaceInfo(uint32_t bit)
{
    switch (bit) {
    case kAccessible:
        return PropertyInfo({
            Property("Role", {kGetProperty}, {kDirect}, "Returns the role's name.", {kStringType}),
            Property("States", {kGetProperty}, {kDirect},
                     "Returns the state names, separated by spaces.", {kStringType}),
            Property("Label", {kGetProperty}, {kDirect},
                     "Returns the name, else the name of what labels it.", {kStringType}),
            Property("Enabled", {kGetProperty}, {kDirect}, "Returns true when it is enabled.",
                     {kBoolType}),
            Property("Focused", {kGetProperty}, {kDirect}, "Returns true when it has the focus.",
                     {kBoolType}),
        });
    case kComponent:
        return PropertyInfo({
            Property("Frame", {kGetProperty}, {kDirect}, "Returns its extents.", {kRectType}),
            Property("Focused", {kGetProperty, kSetProperty}, {kDirect},
                     "PSET true gives it the focus.", {kBoolType}),
        });
    case kText:
        return PropertyInfo({
            Property("Text", {kGetProperty}, {kDirect}, "Returns the whole text.", {kStringType}),
            Property("TextLength", {kGetProperty}, {kDirect}, "Returns its length in characters.",
                     {kInt32Type}),
        });
    case kEditableText:
        return PropertyInfo({
            Property("Text", {kSetProperty}, {kDirect}, "Replaces the whole text.", {kStringType}),
        });
    case kValue:
        return PropertyInfo({
            Property("Value", {kGetProperty, kSetProperty}, {kDirect},
                     "The current value ('LONG' when whole, else decimal text).",
                     {kInt32Type, kStringType}),
            Property("Minimum", {kGetProperty}, {kDirect}, "Returns the minimum value.",
                     {kInt32Type, kStringType}),
            Property("Maximum", {kGetProperty}, {kDirect}, "Returns the maximum value.",
                     {kInt32Type, kStringType}),
            Property("Step", {kGetProperty}, {kDirect}, "Returns the smallest step (0: any).",
                     {kInt32Type, kStringType}),
        });
    case kAction:
        return PropertyInfo({
            Property("Action", {kCountProperties}, {kDirect}, "Returns the number of actions.",
                     {kInt32Type}),
            Property("Action", {kGetProperty}, {kIndex}, "Returns the name of an action.",
                     {kStringType}),
            Property("Action", {kExecuteProperty}, {kDirect, kIndex, kName},
                     "Performs the first action, or the one picked by index or name."),
        });
    case kSelection:
        return PropertyInfo({
            Property("Selection", {kGetProperty, kSetProperty}, {kDirect},
                     "The index of the first selected child, or -1 (PSET -1 deselects).",
                     {kInt32Type}),
        });
    case kTable:
        return PropertyInfo(ItemEntries());
    default:
        // Known on the bus, but the bridge serves none of its properties.
        return PropertyInfo();
    }
}

}  // namespace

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

bool StatesShapeSuites(const std::string& role)
{
    return MayManageDescendants(role) || IsTextRole(role);
}

bool IsListView(const NodeFacts& facts)
{
    return facts.level == Level::kView && facts.managesDescendants;
}

ValueKind ValueKindFor(const NodeFacts& facts)
{
    if (facts.interfaces & kValue)
        return ValueKind::kNumber;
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
        suites.push_back({"suite/vnd.Zyl-application", ApplicationInfo()});
        break;
    case Level::kWindow:
        suites.push_back({"suite/vnd.Zyl-window", WindowInfo()});
        break;
    case Level::kView:
        if (IsListView(facts)) {
            suites.push_back({"suite/vnd.Zyl-list-view", ListViewInfo()});
        } else if (IsTextRole(facts.role) && !(facts.interfaces & kValue) &&
                   (facts.interfaces & kText)) {
            if (facts.multiLine) {
                suites.push_back({"suite/vnd.Zyl-text-view", TextViewInfo()});
            } else {
                suites.push_back({"suite/vnd.Zyl-text-control", TextControlInfo()});
                suites.push_back({"suite/vnd.Zyl-control", ControlInfo()});
            }
        } else if (IsControlRole(facts.role)) {
            suites.push_back({"suite/vnd.Zyl-control", ControlInfo()});
        }
        suites.push_back({"suite/vnd.Zyl-view", ViewInfo()});
        break;
    }
    for (const InterfaceName& i : kInterfaces) {
        if (facts.interfaces & i.bit)
            suites.push_back({i.suite, InterfaceInfo(i.bit)});
    }
    suites.push_back({kOutlineSuite, OutlineInfo()});
    suites.push_back({"suite/vnd.Zyl-handler", HandlerInfo()});
    return suites;
}

std::vector<std::string> SuiteNamesFor(const NodeFacts& facts)
{
    std::vector<std::string> names;
    for (Suite& s : SuitesFor(facts))
        names.push_back(std::move(s.name));
    return names;
}

}  // namespace zyl::atspi
