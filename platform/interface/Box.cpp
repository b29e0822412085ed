#include "interface/Box.h"

#include "interface/Display.h"
#include "interface/ScriptingSupport.h"

namespace zyl {

namespace {

constexpr const char* kBoxSuite = "suite/vnd.Zyl-box";

const PropertyInfo& BoxSuiteInfo()
{
    using scripting::Property;
    static const PropertyInfo info({
        Property("Label", {kGetProperty, kSetProperty}, {kDirectSpecifier}, "the label",
                 {kStringType}),
    });
    return info;
}

}  // namespace

Box::Box(Rect frame, const char* name, uint32_t resizingMode, uint32_t flags, BorderStyle border)
    : View(frame, name, resizingMode, flags), fBorder(border)
{
}

Box::~Box() = default;

void Box::SetLabel(const char* label)
{
    fLabel = label ? label : "";
    Invalidate();
}

void Box::SetBorder(BorderStyle border)
{
    fBorder = border;
    Invalidate();
}

void Box::FillDisplayState(ViewState* state) const
{
    View::FillDisplayState(state);
    state->kind = ViewKind::kBox;
    state->label = fLabel;
    state->border = fBorder;
}

Handler* Box::ResolveSpecifier(Message* msg, int32_t index, Message* specifier, int32_t what,
                               const char* property)
{
    if (what == kDirectSpecifier && property && std::string(property) == "Label")
        return this;
    return View::ResolveSpecifier(msg, index, specifier, what, property);
}

void Box::MessageReceived(Message* msg)
{
    scripting::Request r;
    if (scripting::GetRequest(msg, &r) && r.form == kDirectSpecifier && r.property == "Label") {
        if (msg->what == kGetProperty) {
            scripting::ReplyResult(msg, fLabel);
            return;
        }
        if (msg->what == kSetProperty) {
            std::string label;
            if (scripting::GetNewValue(msg, r.property, &label)) {
                SetLabel(label.c_str());
                scripting::ReplyDone(msg);
            }
            return;
        }
    }
    View::MessageReceived(msg);
}

status_t Box::GetSupportedSuites(Message* data)
{
    status_t status = AddSuite(data, kBoxSuite, BoxSuiteInfo());
    if (status != kOk)
        return status;
    return View::GetSupportedSuites(data);
}

}  // namespace zyl
