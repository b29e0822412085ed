#include "interface/MenuField.h"

#include "interface/Display.h"
#include "interface/Menu.h"
#include "interface/MenuItem.h"
#include "interface/ScriptingSupport.h"

namespace zyl {

namespace {

constexpr const char* kMenuFieldSuite = "suite/vnd.Zyl-menu-field";

const PropertyInfo& MenuFieldSuiteInfo()
{
    using scripting::Property;
    static const PropertyInfo info({
        Property("Marked", {kGetProperty, kSetProperty}, {kDirectSpecifier},
                 "the marked item's label; setting a label chooses that item", {kStringType}),
        Property("MenuItem", {kCountProperties}, {kDirectSpecifier},
                 "the number of items of the menu", {kInt32Type}),
        Property("MenuItem", {kGetProperty},
                 {kIndexSpecifier, kReverseIndexSpecifier, kNameSpecifier}, "an item's label",
                 {kStringType}),
        Property("Value", {kGetProperty}, {kDirectSpecifier}, "the index of the marked item, or -1",
                 {kInt32Type}),
    });
    return info;
}

}  // namespace

MenuField::MenuField(Rect frame, const char* name, const char* label, class Menu* menu,
                     uint32_t resizingMode, uint32_t flags)
    : Control(frame, name, label, nullptr, resizingMode, flags), fMenu(menu),
      fDivider(frame.Width() / 2)
{
    if (fMenu)
        fMenu->fField = this;
}

MenuField::~MenuField()
{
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
    if (fMenu->IsLabelFromMarked()) {
        if (MenuItem* marked = fMenu->FindMarked())
            return marked->Label();
    }
    return fMenu->Name();
}

status_t MenuField::Choose(int32_t index)
{
    MenuItem* item = fMenu ? fMenu->ItemAt(index) : nullptr;
    if (!item)
        return kErrBadIndex;
    if (!IsEnabled() || !item->IsEnabled())
        return kErrNotAllowed;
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
        state->marked = fMenu->MarkedIndex();
    }
}

Handler* MenuField::ResolveSpecifier(Message* msg, int32_t index, Message* specifier, int32_t what,
                                     const char* property)
{
    const std::string prop = property ? property : "";
    if (what == kDirectSpecifier && prop == "Marked")
        return this;
    if (prop == "MenuItem" && what == kDirectSpecifier && msg->what == kCountProperties)
        return this;
    if (prop == "MenuItem" && scripting::IsElementKind(what) && msg->what == kGetProperty)
        return this;
    return Control::ResolveSpecifier(msg, index, specifier, what, property);
}

void MenuField::MessageReceived(Message* msg)
{
    scripting::Request r;
    if (scripting::GetRequest(msg, &r)) {
        const int32_t count = fMenu ? fMenu->CountItems() : 0;
        if (r.form == kDirectSpecifier && r.property == "Marked") {
            if (msg->what == kGetProperty) {
                MenuItem* marked = fMenu ? fMenu->FindMarked() : nullptr;
                if (!marked) {
                    scripting::ReplyError(msg, kErrNameNotFound,
                                          "no item is marked in the menu field \"" + Name() + "\"");
                    return;
                }
                scripting::ReplyResult(msg, std::string(marked->Label()));
                return;
            }
            if (msg->what == kSetProperty) {
                std::string label;
                if (msg->FindString(kDataField, &label) != kOk) {
                    scripting::ReplyError(msg, kErrBadValue,
                                          "setting \"Marked\" needs a label in \"data\"");
                    return;
                }
                MenuItem* item = fMenu ? fMenu->FindItem(label.c_str()) : nullptr;
                if (!item) {
                    scripting::ReplyError(msg, kErrNameNotFound,
                                          "no item \"" + label + "\" in the menu field \"" +
                                              Name() + "\"");
                    return;
                }
                status_t status = Choose(fMenu->IndexOf(item));
                if (status != kOk) {
                    scripting::ReplyError(msg, status,
                                          "the item \"" + label + "\" cannot be chosen");
                    return;
                }
                scripting::ReplyDone(msg);
                return;
            }
        }
        if (r.property == "MenuItem") {
            if (r.form == kDirectSpecifier && msg->what == kCountProperties) {
                scripting::ReplyResult(msg, count);
                return;
            }
            if (msg->what == kGetProperty) {
                const int32_t i = scripting::PickOrReply(
                    msg, r.specifier, r.form, count,
                    [this](int32_t n) { return std::string(fMenu->ItemAt(n)->Label()); },
                    "menu item", "the menu field \"" + Name() + "\"");
                if (i >= 0)
                    scripting::ReplyResult(msg, std::string(fMenu->ItemAt(i)->Label()));
                return;
            }
        }
        if (r.form == kDirectSpecifier && r.property == "Value" && msg->what == kGetProperty) {
            scripting::ReplyResult(msg, fMenu ? fMenu->MarkedIndex() : int32_t(-1));
            return;
        }
        if (r.form == kDirectSpecifier && r.property == "Value" && msg->what == kSetProperty) {
            scripting::ReplyError(msg, kErrNotAllowed,
                                  "set \"Marked\" to choose an item of the menu field \"" + Name() +
                                      "\"");
            return;
        }
    }
    Control::MessageReceived(msg);
}

status_t MenuField::GetSupportedSuites(Message* data)
{
    status_t status = AddSuite(data, kMenuFieldSuite, MenuFieldSuiteInfo());
    if (status != kOk)
        return status;
    return Control::GetSupportedSuites(data);
}

}  // namespace zyl
