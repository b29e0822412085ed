#include "interface/Control.h"

#include "interface/Display.h"
#include "interface/ScriptingSupport.h"
#include "interface/Window.h"

namespace zyl {

namespace {

constexpr const char* kControlSuite = "suite/vnd.Zyl-control";

const PropertyInfo& ControlSuiteInfo()
{
    using scripting::Property;
    static const PropertyInfo info({
        Property("Label", {kGetProperty, kSetProperty}, {kDirectSpecifier}, "the label",
                 {kStringType}),
        Property("Value", {kGetProperty, kSetProperty}, {kDirectSpecifier},
                 "the value: an int32 (a text control's is its text)", {kInt32Type, kStringType}),
        Property("Enabled", {kGetProperty, kSetProperty}, {kDirectSpecifier},
                 "whether the control takes input", {kBoolType}),
    });
    return info;
}

}  // namespace

Control::Control(Rect frame, const char* name, const char* label, Message* message,
                 uint32_t resizingMode, uint32_t flags)
    : View(frame, name, resizingMode, flags), Invoker(message), fLabel(label ? label : "")
{
}

Control::~Control() = default;

void Control::SetLabel(const char* label)
{
    fLabel = label ? label : "";
    Invalidate();
}

void Control::SetEnabled(bool enabled)
{
    if (fEnabled == enabled)
        return;
    fEnabled = enabled;
    Invalidate();
}

void Control::SetValue(int32_t value)
{
    if (fValue == value)
        return;
    fValue = value;
    Invalidate();
}

Handler* Control::DefaultTarget() const
{
    return Window();
}

void Control::FillDisplayState(ViewState* state) const
{
    View::FillDisplayState(state);
    state->label = fLabel;
    state->enabled = fEnabled;
}

Handler* Control::ResolveSpecifier(Message* msg, int32_t index, Message* specifier, int32_t what,
                                   const char* property)
{
    const std::string prop = property ? property : "";
    if (what == kDirectSpecifier && (prop == "Label" || prop == "Value" || prop == "Enabled"))
        return this;
    return View::ResolveSpecifier(msg, index, specifier, what, property);
}

void Control::MessageReceived(Message* msg)
{
    scripting::Request r;
    if (scripting::GetRequest(msg, &r) && r.form == kDirectSpecifier &&
        (msg->what == kGetProperty || msg->what == kSetProperty)) {
        const bool set = msg->what == kSetProperty;
        if (r.property == "Label") {
            std::string label;
            if (!set) {
                scripting::ReplyResult(msg, fLabel);
            } else if (scripting::GetNewValue(msg, r.property, &label)) {
                SetLabel(label.c_str());
                scripting::ReplyDone(msg);
            }
            return;
        }
        if (r.property == "Value") {
            int32_t value;
            if (!set) {
                scripting::ReplyResult(msg, fValue);
            } else if (scripting::GetNewValue(msg, r.property, &value)) {
                SetValue(value);
                scripting::ReplyDone(msg);
            }
            return;
        }
        if (r.property == "Enabled") {
            bool enabled;
            if (!set) {
                scripting::ReplyResult(msg, fEnabled);
            } else if (scripting::GetNewValue(msg, r.property, &enabled)) {
                SetEnabled(enabled);
                scripting::ReplyDone(msg);
            }
            return;
        }
    }
    View::MessageReceived(msg);
}

status_t Control::GetSupportedSuites(Message* data)
{
    status_t status = AddSuite(data, kControlSuite, ControlSuiteInfo());
    if (status != kOk)
        return status;
    return View::GetSupportedSuites(data);
}

}  // namespace zyl
