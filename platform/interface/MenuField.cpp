/*
 * Joins a control to the menu it owns and exposes both to scripting. A choice, whether made
 * through Choose or by setting "Marked", runs one path: check the index and the enabled states,
 * mark the item in radio mode, then deliver its message. Changes in the menu or its items come
 * back through MenuChanged, which only invalidates; the text and the item list are read afresh
 * from the menu when the display state is filled. A field without a menu is allowed, so each use
 * of the menu checks for null.
 */
#include "interface/MenuField.h"

#include "interface/Display.h"
#include "interface/Menu.h"
#include "interface/MenuItem.h"
#include "interface/ScriptingSupport.h"
#include "messaging/ScriptSuite.h"

namespace zyl {

MenuField::MenuField(Rect frame, const char* name, const char* label, class Menu* menu,
                     uint32_t resizingMode, uint32_t flags)
    : Scripted(frame, name, label, nullptr, resizingMode, flags), fMenu(menu),
      fDivider(frame.Width() / 2)
{
    // This link carries change notices from the menu, and lets items without a target find the
    // field's window.
    if (fMenu)
        fMenu->fField = this;
}

MenuField::~MenuField()
{
    // The menu's destructor detaches its items before deleting them, so none of them calls back
    // into this field on the way out.
    delete fMenu;
}

void MenuField::SetDivider(float divider)
{
    fDivider = divider;
    Invalidate();
}

std::string MenuField::FieldText() const
{
    if (!fMenu)
        return "";
    // When nothing is marked, this falls through to the menu's name.
    if (fMenu->IsLabelFromMarked()) {
        if (MenuItem* marked = fMenu->FindMarked())
            return marked->Label();
    }
    return fMenu->Name();
}

status_t MenuField::Choose(int32_t index)
{
    // A missing menu is reported like a bad index, and before the enabled checks.
    MenuItem* item = fMenu ? fMenu->ItemAt(index) : nullptr;
    if (!item)
        return kErrBadIndex;
    if (!IsEnabled() || !item->IsEnabled())
        return kErrNotAllowed;
    // Outside radio mode a choice leaves the marks alone. Marking comes before delivery, so the
    // mark stays even if Invoke fails. Choosing the item already marked changes nothing here, but
    // its message is still delivered.
    if (fMenu->IsRadioMode())
        item->SetMarked(true);
    if (!item->GetMessage())
        return kOk;  // nothing to deliver: choosing only marks it
    return item->Invoke();
}

void MenuField::MenuChanged()
{
    Invalidate();
}

void MenuField::FillDisplayState(ViewState* state) const
{
    Control::FillDisplayState(state);
    state->kind = ViewKind::kMenuField;
    state->divider = fDivider;
    state->text = FieldText();
    if (fMenu) {
        for (int32_t i = 0; i < fMenu->CountItems(); ++i)
            state->menuItems.push_back(fMenu->ItemAt(i)->Label());
        // Counts in the same order as menuItems, so it indexes that list directly; -1 means no
        // item is marked.
        state->marked = fMenu->MarkedIndex();
    }
}

namespace {

void GetMarked(MenuField& f, const ScriptRequest& r)
{
    MenuItem* marked = f.Menu() ? f.Menu()->FindMarked() : nullptr;
    // Having no mark is an error here, whereas "Value" answers -1 for the same state.
    if (!marked) {
        scripting::ReplyError(r.msg, kErrNameNotFound,
                              "no item is marked in the menu field \"" + f.Name() + "\"");
        return;
    }
    scripting::ReplyResult(r.msg, std::string(marked->Label()));
}

void SetMarked(MenuField& f, const ScriptRequest& r)
{
    std::string label;
    if (r.msg->FindString(kDataField, &label) != kOk) {
        scripting::ReplyError(r.msg, kErrBadValue, "setting \"Marked\" needs a label in \"data\"");
        return;
    }
    // Of several items with the same label, only the first can be reached this way.
    MenuItem* item = f.Menu() ? f.Menu()->FindItem(label.c_str()) : nullptr;
    if (!item) {
        scripting::ReplyError(r.msg, kErrNameNotFound,
                              "no item \"" + label + "\" in the menu field \"" + f.Name() + "\"");
        return;
    }
    // Going through Choose rather than SetMarked delivers the item's message and refuses disabled
    // items with kErrNotAllowed.
    status_t status = f.Choose(f.Menu()->IndexOf(item));
    if (status != kOk) {
        scripting::ReplyError(r.msg, status, "the item \"" + label + "\" cannot be chosen");
        return;
    }
    scripting::ReplyDone(r.msg);
}

int32_t CountMenuItems(const MenuField& f)
{
    return f.Menu() ? f.Menu()->CountItems() : 0;
}

void GetMenuItem(MenuField& f, const ScriptRequest& r)
{
    // Without a menu the count is 0, so no index is accepted and the name callback, which
    // dereferences the menu, is never run.
    const int32_t i = scripting::PickOrReply(
        r.msg, *r.specifier, r.kind, CountMenuItems(f),
        [&f](int32_t n) { return std::string(f.Menu()->ItemAt(n)->Label()); }, "menu item",
        "the menu field \"" + f.Name() + "\"");
    // A negative index means PickOrReply has already sent the error, so nothing more may be sent.
    if (i >= 0)
        scripting::ReplyResult(r.msg, std::string(f.Menu()->ItemAt(i)->Label()));
}

// "Value" is the marked item's index, chosen through "Marked": a 'PSET' says so.
bool RefuseValueSet(MenuField& f, const ScriptRequest& r)
{
    // For other messages this returns false without having replied.
    if (r.msg->what != kSetProperty)
        return false;
    scripting::ReplyError(r.msg, kErrNotAllowed,
                          "set \"Marked\" to choose an item of the menu field \"" + f.Name() +
                              "\"");
    return true;
}

}  // namespace

const ScriptSuite<MenuField>& MenuField::Suite()
{
    // Built on the first call and shared by all menu fields, so the handlers get the field as an
    // argument. "MenuItem" has two entries: the one without specifier kinds counts the items, the
    // other picks one item by index, reverse index or name.
    static const ScriptSuite<MenuField> suite(
        "suite/vnd.Zyl-menu-field",
        {
            {.name = "Marked",
             .usage = "the marked item's label; setting a label chooses that item",
             .types = {kStringType},
             .get = GetMarked,
             .set = SetMarked},
            {.name = "MenuItem",
             .usage = "the number of items of the menu",
             .types = {kInt32Type},
             .ownCommandsOnly = true,
             .count = [](MenuField& f,
                         ScriptArg r) { scripting::ReplyResult(r.msg, CountMenuItems(f)); }},
            {.name = "MenuItem",
             .kinds = {kIndexSpecifier, kReverseIndexSpecifier, kNameSpecifier},
             .usage = "an item's label",
             .types = {kStringType},
             .ownCommandsOnly = true,
             .get = GetMenuItem},
            {.name = "Value",
             .usage = "the index of the marked item, or -1",
             .types = {kInt32Type},
             .get =
                 [](MenuField& f, ScriptArg r) {
                     scripting::ReplyResult(r.msg,
                                            f.Menu() ? f.Menu()->MarkedIndex() : int32_t(-1));
                 },
             .other = RefuseValueSet},
        });
    return suite;
}

}  // namespace zyl
