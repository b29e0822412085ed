#include "interface/ListView.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "interface/Display.h"
#include "interface/ScriptingSupport.h"
#include "interface/Window.h"
#include "messaging/Message.h"
#include "messaging/ScriptSuite.h"
#include "messaging/ScriptingText.h"

namespace zyl {

namespace {

// Microseconds since the epoch, as 8 raw bytes, in the "when" field of an invocation.
constexpr type_code kInt64Type = FourCC("LLNG");

}  // namespace

ListView::ListView(Rect frame, const char* name, ListViewType type, uint32_t resizingMode,
                   uint32_t flags)
    : Scripted(frame, name, resizingMode, flags), Invoker(), fType(type)
{
}

ListView::~ListView()
{
    for (ListItem* item : fItems) {
        item->fOwner = nullptr;
        delete item;
    }
}

bool ListView::AddItem(ListItem* item)
{
    return AddItem(item, CountItems());
}

bool ListView::AddItem(ListItem* item, int32_t index)
{
    if (!item || item->fOwner || index < 0 || index > CountItems())
        return false;
    fItems.insert(fItems.begin() + index, item);
    item->fOwner = this;
    item->fSelected = false;
    if (fSelection >= index)
        ++fSelection;
    Invalidate();
    return true;
}

ListItem* ListView::RemoveItem(int32_t index)
{
    if (index < 0 || index >= CountItems())
        return nullptr;
    ListItem* item = fItems[size_t(index)];
    fItems.erase(fItems.begin() + index);
    item->fOwner = nullptr;
    item->fSelected = false;
    if (fSelection == index)
        fSelection = -1;
    else if (fSelection > index)
        --fSelection;
    Invalidate();
    return item;
}

void ListView::MakeEmpty()
{
    std::vector<ListItem*> items;
    items.swap(fItems);
    fSelection = -1;
    for (ListItem* item : items) {
        item->fOwner = nullptr;
        delete item;
    }
    Invalidate();
}

ListItem* ListView::ItemAt(int32_t index) const
{
    if (index < 0 || index >= CountItems())
        return nullptr;
    return fItems[size_t(index)];
}

int32_t ListView::IndexOf(const ListItem* item) const
{
    auto it = std::find(fItems.begin(), fItems.end(), item);
    return it == fItems.end() ? -1 : int32_t(it - fItems.begin());
}

int32_t ListView::CurrentSelection(int32_t n) const
{
    return n == 0 ? fSelection : -1;
}

void ListView::Select(int32_t index)
{
    if (index < 0 || index >= CountItems())
        index = -1;
    if (index == fSelection)
        return;
    if (ListItem* old = ItemAt(fSelection))
        old->fSelected = false;
    fSelection = index;
    if (ListItem* item = ItemAt(index))
        item->fSelected = true;
    Invalidate();
}

void ListView::DeselectAll()
{
    Select(-1);
}

bool ListView::IsItemSelected(int32_t index) const
{
    return index >= 0 && index == fSelection;
}

status_t ListView::Invoke(Message* msg)
{
    const Message* source = msg ? msg : InvocationMessage();
    if (!source)
        return kErrBadValue;
    Message copy(*source);
    // An "index" the invocation message already has with another type wins.
    (void)copy.AddInt32(kIndexField, fSelection);
    const int64_t when = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    (void)copy.AddData("when", kInt64Type, &when, sizeof when);
    Handler* target = Target() ? Target() : DefaultTarget();
    return Deliver(std::move(copy), target);
}

bool ListView::IsItemVisible(int32_t index) const
{
    return index >= 0 && index < CountItems();
}

std::vector<bool> ListView::VisibleItems() const
{
    return std::vector<bool>(fItems.size(), true);
}

Handler* ListView::DefaultTarget() const
{
    return Window();
}

void ListView::ItemChanged()
{
    Invalidate();
}

void ListView::UserSelect(int32_t index)
{
    Select(index);
}

void ListView::UserInvoke(int32_t index)
{
    if (!ItemAt(index))
        return;
    Select(index);
    (void)Invoke();  // a target too busy to take it loses the user's action, as for a click
}

void ListView::UserExpand(int32_t, bool) {}

namespace {

// Compares ASCII letters without regard to case; other bytes (UTF-8 included) exactly.
bool BeginsWith(const char* text, const std::string& prefix)
{
    for (size_t i = 0; i < prefix.size(); ++i) {
        const auto a = static_cast<unsigned char>(text[i]);
        const auto b = static_cast<unsigned char>(prefix[i]);
        if (a == 0)
            return false;
        if (a != b && !(a < 0x80 && b < 0x80 && std::tolower(a) == std::tolower(b)))
            return false;
    }
    return true;
}

}  // namespace

int32_t ListView::FindTyped(const std::string& prefix, int32_t from) const
{
    const int32_t count = CountItems();
    const std::vector<bool> visible = VisibleItems();
    for (int32_t step = 0; step < count; ++step) {
        const int32_t index = ((from < 0 ? 0 : from) + step) % count;
        if (visible[size_t(index)] && BeginsWith(fItems[size_t(index)]->Text(), prefix))
            return index;
    }
    return -1;
}

void ListView::UserTyped(const std::string& text)
{
    if (text.empty() || IsEmpty())
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - fLastTyped > kTypeAheadPause)
        fTyped.clear();
    fLastTyped = now;
    // A space only continues a prefix ("Vantrel D"); alone it selects nothing new.
    if (fTyped.empty() && text == " ")
        return;
    fTyped += text;
    // A new prefix looks from the item after the selection; a longer one keeps the selected
    // item while it still matches.
    const bool fresh = fTyped.size() == text.size();
    int32_t found = FindTyped(fTyped, fresh ? fSelection + 1 : fSelection);
    if (found < 0 && fTyped.find_first_not_of(fTyped[0]) == std::string::npos) {
        // "aaa": the third item beginning with "a", counting on from the selection.
        found = FindTyped(fTyped.substr(0, 1), fSelection + 1);
    }
    if (found >= 0)
        UserSelect(found);
}

void ListView::FillDisplayState(ViewState* state) const
{
    View::FillDisplayState(state);
    state->kind = ViewKind::kListView;
    state->selection = fSelection;
    state->items.reserve(fItems.size());
    const std::vector<bool> visible = VisibleItems();
    for (size_t i = 0; i < fItems.size(); ++i) {
        const ListItem* item = fItems[i];
        state->items.push_back(
            {item->Text(), item->OutlineLevel(), item->IsExpanded(), visible[i]});
    }
}

namespace {

// The properties of one item, taken below an "Item" specifier.
constexpr const char* kItemText = "Text";
constexpr const char* kItemLevel = "Level";
constexpr const char* kItemExpanded = "Expanded";

bool IsItemProperty(const std::string& property)
{
    return property == kItemText || property == kItemLevel || property == kItemExpanded;
}

// An "Item" by index, reverse index or name: one of the item properties may follow. This list
// takes it as its own, by popping it, and answers it too; anything else below is refused.
Handler* ResolveItem(ListView& list, const ScriptRequest& r)
{
    Message below;
    if (r.index > 0 && r.msg->FindMessage(kSpecifiersField, r.index - 1, &below) == kOk) {
        std::string next;
        // None: the empty name is refused just below.
        (void)below.FindString(kPropertyField, &next);
        if (below.what != kDirectSpecifier || !IsItemProperty(next)) {
            const std::string why =
                IsItemProperty(next) ? "an item's \"" + next + "\" takes the direct specifier only"
                                     : "an item of the list \"" + list.Name() +
                                           "\" has no property \"" + next + "\"";
            scripting::ReplyError(r.msg, kErrBadScriptSyntax,
                                  internal::SpecifierText(below) + " was not resolved: " + why);
            return nullptr;
        }
        // The specifier below was just found.
        (void)r.msg->PopSpecifier();
    }
    return &list;
}

// An item property needs the "Item" specifier right above it.
bool HasItemAbove(ListView&, const ScriptRequest& r)
{
    Message itemSpec;
    std::string above;
    if (r.msg->FindMessage(kSpecifiersField, r.index + 1, &itemSpec) == kOk)
        // None: the empty name is refused just below.
        (void)itemSpec.FindString(kPropertyField, &above);
    if (above == "Item")
        return true;
    scripting::ReplyError(r.msg, kErrBadScriptSyntax,
                          "\"" + std::string(r.property) + "\" needs an \"Item\" specifier above");
    return false;
}

bool RefuseItemChange(ListView& list, const ScriptRequest& r)
{
    if (r.msg->what != kSetProperty && r.msg->what != kCreateProperty &&
        r.msg->what != kDeleteProperty)
        return false;  // refused as a command the item does not take
    scripting::ReplyError(r.msg, kErrBadScriptSyntax,
                          "the items of the list \"" + list.Name() + "\" are read-only");
    return true;
}

// The item an "Item" specifier picks (`record`), or nullptr after replying why none.
const ListItem* PickItem(ListView& list, Message* msg, const Message& record)
{
    const int32_t i = scripting::PickOrReply(
        msg, record, int32_t(record.what), list.CountItems(),
        [&list](int32_t n) { return std::string(list.ItemAt(n)->Text()); }, "item",
        "the list \"" + list.Name() + "\"");
    return i < 0 ? nullptr : list.ItemAt(i);
}

// The item of an item property: the one the "Item" specifier above picks.
const ListItem* ItemAbove(ListView& list, const ScriptRequest& r)
{
    Message record;
    // HasItemAbove has found it.
    (void)r.msg->FindMessage(kSpecifiersField, r.index + 1, &record);
    return PickItem(list, r.msg, record);
}

// Replies the value of the item the "Item" specifier above picks: what `Value` reads of it.
template <auto Value>
void GetItemProperty(ListView& list, const ScriptRequest& r)
{
    if (const ListItem* item = ItemAbove(list, r))
        scripting::ReplyResult(r.msg, Value(*item));
}

void SetSelection(ListView& list, const ScriptRequest& r)
{
    int32_t index;
    if (!scripting::GetNewValue(r.msg, r.property, &index))
        return;
    if (index != -1 && !list.ItemAt(index)) {
        scripting::ReplyError(r.msg, kErrBadIndex,
                              "item index " + std::to_string(index) + " is out of range (" +
                                  std::to_string(list.CountItems()) + " items) in the list \"" +
                                  list.Name() + "\": \"Selection\" is set to an item index or -1");
        return;
    }
    list.Select(index);
    scripting::ReplyDone(r.msg);
}

}  // namespace

const ScriptSuite<ListView>& ListView::Suite()
{
    static const ScriptSuite<ListView> suite(
        "suite/vnd.Zyl-list-view",
        {
            {.name = "Item",
             .usage = "the number of items",
             .types = {kInt32Type},
             .ownCommandsOnly = true,
             .count = [](ListView& l,
                         ScriptArg r) { scripting::ReplyResult(r.msg, l.CountItems()); }},
            {.name = "Item",
             .kinds = {kIndexSpecifier, kReverseIndexSpecifier, kNameSpecifier},
             .usage = "an item's text (by name: the first item with that text); or, followed by "
                      "\"Text\", \"Level\" or \"Expanded\", that property of the item",
             .types = {kStringType},
             .resolve = ResolveItem,
             .get =
                 [](ListView& l, ScriptArg r) {
                     if (const ListItem* item = PickItem(l, r.msg, *r.specifier))
                         scripting::ReplyResult(r.msg, std::string(item->Text()));
                 },
             .other = RefuseItemChange},
            {.name = kItemText,
             .usage = "below an \"Item\" specifier: the item's text",
             .types = {kStringType},
             .check = HasItemAbove,
             .get = GetItemProperty<[](const ListItem& item) { return std::string(item.Text()); }>,
             .other = RefuseItemChange},
            {.name = kItemLevel,
             .usage = "below an \"Item\" specifier: the item's outline level",
             .types = {kInt32Type},
             .check = HasItemAbove,
             .get =
                 GetItemProperty<[](const ListItem& item) { return int32_t(item.OutlineLevel()); }>,
             .other = RefuseItemChange},
            {.name = kItemExpanded,
             .usage = "below an \"Item\" specifier: whether its sub-items are shown",
             .types = {kBoolType},
             .check = HasItemAbove,
             .get = GetItemProperty<[](const ListItem& item) { return item.IsExpanded(); }>,
             .other = RefuseItemChange},
            {.name = "Selection",
             .usage = "the index of the selected item, or -1",
             .types = {kInt32Type},
             .get = [](ListView& l, ScriptArg r) { scripting::ReplyResult(r.msg, l.fSelection); },
             .set = SetSelection},
        });
    return suite;
}

}  // namespace zyl
