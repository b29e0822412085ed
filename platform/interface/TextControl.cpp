/*
 * Holds one string that three routes can change: the program through SetText, the user's input
 * through UserText, and scripts through the suite. Only UserText checks whether the control is
 * enabled and invokes the message; the script route ends in SetText. Each route marks the view
 * dirty so that FillDisplayState passes the new text on.
 */
#include "interface/TextControl.h"

#include "interface/Display.h"
#include "interface/ScriptingSupport.h"
#include "messaging/ScriptSuite.h"

namespace zyl {

TextControl::TextControl(Rect frame, const char* name, const char* label, const char* text,
                         Message* message, uint32_t resizingMode, uint32_t flags)
    : Scripted(frame, name, label, message, resizingMode, flags), fText(text ? text : ""),
      fDivider(0)
{
}

TextControl::~TextControl() = default;

void TextControl::SetText(const char* text)
{
    // Null counts as empty text, as in the constructor.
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
    // Input that repeats the current text succeeds without a redraw or a message, so the target
    // hears of real changes only.
    if (text == fText)
        return kOk;
    // The text is stored before Invoke, so a target that reads Text() on delivery finds the new
    // value.
    fText = text;
    Invalidate();
    // Having no message is no error: the text is taken and kOk returned. With a message, the
    // result is that of the delivery, and the new text stays even if delivery fails.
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

namespace {

void GetTextAnswer(TextControl& t, const ScriptRequest& r)
{
    scripting::ReplyResult(r.msg, std::string(t.Text()));
}

void SetTextAnswer(TextControl& t, const ScriptRequest& r)
{
    // SetFrom replies in both cases, with an error for a missing or wrongly typed value and with
    // done after the setter has run, so nothing may reply again here.
    scripting::SetFrom<std::string>(r.msg, r.property,
                                    [&t](const std::string& text) { t.SetText(text.c_str()); });
}

}  // namespace

const ScriptSuite<TextControl>& TextControl::Suite()
{
    // Built on the first call and shared by all text controls. "Text" and "Value" use the same two
    // functions, so they cannot drift apart.
    static const ScriptSuite<TextControl> suite("suite/vnd.Zyl-text-control",
                                                {
                                                    {.name = "Text",
                                                     .usage = "the text",
                                                     .types = {kStringType},
                                                     .get = GetTextAnswer,
                                                     .set = SetTextAnswer},
                                                    {.name = "Value",
                                                     .usage = "the text, as \"Text\"",
                                                     .types = {kStringType},
                                                     .get = GetTextAnswer,
                                                     .set = SetTextAnswer},
                                                });
    return suite;
}

}  // namespace zyl
