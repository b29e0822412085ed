// Which scripting suites a bridged object answers, from what the accessibility bus says of it
// (its place in the tree, role, interfaces and a few states), and the property info of each,
// made from the bridge's property entries (Properties.h). No bus, no library state: the unit
// tests reach it directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "messaging/PropertyInfo.h"

namespace zyl::atspi {

// Where an object sits: the application's root, one of its children (a window), or below.
enum class Level { kApplication, kWindow, kView };

// The accessibility interfaces the bridge knows, as bits.
enum Interface : uint32_t {
    kAccessible = 1u << 0,
    kAction = 1u << 1,
    kComponent = 1u << 2,
    kText = 1u << 3,
    kEditableText = 1u << 4,
    kValue = 1u << 5,
    kSelection = 1u << 6,
    kTable = 1u << 7,
    kTableCell = 1u << 8,
    kImage = 1u << 9,
    kHypertext = 1u << 10,
    kHyperlink = 1u << 11,
    kDocument = 1u << 12,
    kCollection = 1u << 13,
};

// The bit of an interface name as the bus gives it ("EditableText"); 0 for one not known.
uint32_t InterfaceBit(const std::string& name);

// What the choice of suites depends on.
struct NodeFacts {
    Level level = Level::kView;
    std::string role;         // the role's name, as the bus gives it: "push button", "text"
    uint32_t interfaces = 0;  // Interface bits
    bool managesDescendants = false;
    bool multiLine = false;
};

// How "Value" reads for an object.
enum class ValueKind {
    kNone,     // no value: 'MNOT'
    kNumber,   // the Value interface's current value
    kText,     // the text, as "Text"
    kChecked,  // a toggle without a value of its own: 1 when checked, else 0
    kChoice,   // a combo box: the text of the item it shows
};
ValueKind ValueKindFor(const NodeFacts& facts);

// Objects that manage their descendants (tables, tree views, long lists) are shown as a list
// of items rather than as views: expanding them could mean tens of thousands of objects.
bool IsListView(const NodeFacts& facts);
// Views whose rows are reached as "Item": list views, and every table (a table that shows its
// cells as views answers both).
bool HasItems(const NodeFacts& facts);
// Roles whose objects may manage their descendants: only for these is the state read that says
// so (each read is a call to the application, and a crawl asks every node).
bool MayManageDescendants(const std::string& role);
// Roles whose suites depend on their states at all (managing descendants, or text on many lines).
bool StatesShapeSuites(const std::string& role);

// The suites the bridge answers, by name.
inline constexpr const char* kApplicationSuite = "suite/vnd.Zyl-application";
inline constexpr const char* kWindowSuite = "suite/vnd.Zyl-window";
inline constexpr const char* kListViewSuite = "suite/vnd.Zyl-list-view";
inline constexpr const char* kTextViewSuite = "suite/vnd.Zyl-text-view";
inline constexpr const char* kTextControlSuite = "suite/vnd.Zyl-text-control";
inline constexpr const char* kControlSuite = "suite/vnd.Zyl-control";
inline constexpr const char* kViewSuite = "suite/vnd.Zyl-view";
inline constexpr const char* kHandlerSuite = "suite/vnd.Zyl-handler";
inline constexpr const char* kAccessibleSuite = "suite/vnd.Zyl-atspi-accessible";
inline constexpr const char* kComponentSuite = "suite/vnd.Zyl-atspi-component";
inline constexpr const char* kTextSuite = "suite/vnd.Zyl-atspi-text";
inline constexpr const char* kEditableTextSuite = "suite/vnd.Zyl-atspi-editable-text";
inline constexpr const char* kValueSuite = "suite/vnd.Zyl-atspi-value";
inline constexpr const char* kActionSuite = "suite/vnd.Zyl-atspi-action";
inline constexpr const char* kSelectionSuite = "suite/vnd.Zyl-atspi-selection";
inline constexpr const char* kTableSuite = "suite/vnd.Zyl-atspi-table";

struct Suite {
    std::string name;
    PropertyInfo info;
};

// The suites of an object, most derived first: the standard suites that fit, then one per
// accessibility interface it implements, then the handler suite every object answers.
std::vector<Suite> SuitesFor(const NodeFacts& facts);
// Just their names, in the same order.
std::vector<std::string> SuiteNamesFor(const NodeFacts& facts);

}  // namespace zyl::atspi
