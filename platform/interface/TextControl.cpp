#include "interface/TextControl.h"

#include "interface/Display.h"
#include "interface/ScriptingSupport.h"

namespace zyl {

namespace {

constexpr const char* kTextControlSuite = "suite/vnd.Zyl-text-control";

const PropertyInfo& TextControlSuiteInfo()
{
    using scripting::Property;
    static const PropertyInfo info({
        Property("Text", {kGetProperty, kSetProperty}, {kDirectSpecifier}, "the text",
                 {kStringType}),
        Property("Value", {kGetProperty, kSetProperty}, {kDirectSpecifier}, "the text, as \"Text\"",
                 {kStringType}),
    });
    return info;
}

}  // namespace

TextControl::TextControl(Rect frame, const char* name, const char* label, const char* text,
                         Message* message, uint32_t resizingMode, uint32_t flags)
    : Control(frame, name, label, message, resizingMode, flags), fText(text ? text : ""),
      fDivider(0)
{
}

TextControl::~TextControl() = default;

void TextControl::SetText(const char* text)
{
    fText = text ? text : "";
    Invalidate();
}

void TextControl::SetDivider(float divider)
{
    fDivider = divider;
    Invalidate();
}

status_t TextControl::UserText(const std::string& text)
{
    if (!IsEnabled())
        return kErrNotAllowed;
    if (text == fText)
        return kOk;
    fText = text;
    Invalidate();
    if (GetMessage())
        return Invoke();
    return kOk;
}

void TextControl::FillDisplayState(ViewState* state) const
{
    Control::FillDisplayState(state);
    state->kind = ViewKind::kTextControl;
    state->divider = fDivider;
    state->text = fText;
}

Handler* TextControl::ResolveSpecifier(Message* msg, int32_t index, Message* specifier,
                                       int32_t what, const char* property)
{
    if (what == kDirectSpecifier && property && std::string(property) == "Text")
        return this;
    return Control::ResolveSpecifier(msg, index, specifier, what, property);
}

void TextControl::MessageReceived(Message* msg)
{
    scripting::Request r;
    if (scripting::GetRequest(msg, &r) && r.form == kDirectSpecifier &&
        (r.property == "Text" || r.property == "Value")) {
        if (msg->what == kGetProperty) {
            scripting::ReplyResult(msg, fText);
            return;
        }
        if (msg->what == kSetProperty) {
            std::string text;
            if (scripting::GetNewValue(msg, r.property, &text)) {
                SetText(text.c_str());
                scripting::ReplyDone(msg);
            }
            return;
        }
    }
    Control::MessageReceived(msg);
}

status_t TextControl::GetSupportedSuites(Message* data)
{
    status_t status = AddSuite(data, kTextControlSuite, TextControlSuiteInfo());
    if (status != kOk)
        return status;
    return Control::GetSupportedSuites(data);
}

}  // namespace zyl
