/*
 * Holds the label, enabled state and value that controls share, and exposes all three to scripts.
 * The setters store and invalidate but do not invoke the message, so a change made by code or a
 * script is not reported to the target from here. Script writes go through the virtual setters, so
 * a subclass that overrides one sees those writes too.
 */
#include "interface/Control.h"

#include "interface/Display.h"
#include "interface/ScriptingSupport.h"
#include "interface/Window.h"
#include "messaging/ScriptSuite.h"

namespace zyl {

Control::Control(Rect frame, const char* name, const char* label, Message* message,
                 uint32_t resizingMode, uint32_t flags)
    : Scripted(frame, name, resizingMode, flags), Invoker(message), fLabel(label ? label : "")
{
}

Control::~Control() = default;

void Control::SetLabel(const char* label)
{
    // A null label is stored as empty text, since a std::string must not be assigned from a null
    // pointer.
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
    // Setting the value it already has returns early, so repeated writes cause no redraw request.
    if (fValue == value)
        return;
    fValue = value;
    Invalidate();
}

Handler* Control::DefaultTarget() const
{
    // Looked up at each call rather than stored, so a control can be constructed before it belongs
    // to a window.
    return Window();
}

void Control::FillDisplayState(ViewState* state) const
{
    View::FillDisplayState(state);
    state->label = fLabel;
    state->enabled = fEnabled;
}

const ScriptSuite<Control>& Control::Suite()
{
    // Built once, on first use, and shared by all controls; the lambdas therefore take the control
    // as an argument instead of capturing one.
    static const ScriptSuite<Control> suite(
        "suite/vnd.Zyl-control",
        {
            {.name = "Label",
             .usage = "the label",
             .types = {kStringType},
             .get = [](Control& c, ScriptArg r) { scripting::ReplyResult(r.msg, c.fLabel); },
             .set =
                 [](Control& c, ScriptArg r) {
                     scripting::SetFrom<std::string>(
                         r.msg, r.property,
                         [&c](const std::string& label) { c.SetLabel(label.c_str()); });
                 }},
            {.name = "Value",
             .usage = "the value: an int32 (a text control's is its text)",
             .types = {kInt32Type, kStringType},
             .get = [](Control& c, ScriptArg r) { scripting::ReplyResult(r.msg, c.fValue); },
             .set =
                 [](Control& c, ScriptArg r) {
                     scripting::SetFrom<int32_t>(r.msg, r.property,
                                                 [&c](int32_t value) { c.SetValue(value); });
                 }},
            {.name = "Enabled",
             .usage = "whether the control takes input",
             .types = {kBoolType},
             .get = [](Control& c, ScriptArg r) { scripting::ReplyResult(r.msg, c.fEnabled); },
             .set =
                 [](Control& c, ScriptArg r) {
                     scripting::SetFrom<bool>(r.msg, r.property,
                                              [&c](bool enabled) { c.SetEnabled(enabled); });
                 }},
        });
    return suite;
}

}  // namespace zyl
