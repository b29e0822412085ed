/*
 * Keeps the whole text as one byte string and edits it by byte offsets, which are clamped to the
 * text instead of being refused. The program and scripts may change the text at any time;
 * fEditable restrains only UserText, the path for typed input. FillDisplayState then hands over
 * the complete text, not the single edits.
 */
#include "interface/TextView.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "interface/Display.h"
#include "interface/ScriptingSupport.h"
#include "messaging/ScriptSuite.h"

namespace zyl {

TextView::TextView(Rect frame, const char* name, Rect textRect, uint32_t resizingMode,
                   uint32_t flags)
    : Scripted(frame, name, resizingMode, flags), fTextRect(textRect)
{
}

TextView::~TextView() = default;

void TextView::MakeEditable(bool editable)
{
    fEditable = editable;
    Invalidate();
}

void TextView::SetTextRect(Rect textRect)
{
    fTextRect = textRect;
    Invalidate();
}

void TextView::SetText(const char* text)
{
    fText = text ? text : "";
    Invalidate();
}

void TextView::SetText(const char* text, int32_t length)
{
    fText.clear();
    Insert(0, text, length);
}

void TextView::Delete(int32_t start, int32_t end)
{
    const int32_t size = TextLength();
    // Both ends are clamped before they are compared. In "hello", Delete(3, 99) becomes [3, 5) and
    // leaves "hel", while Delete(7, 9) becomes [5, 5) and does nothing.
    start = std::clamp(start, int32_t(0), size);
    end = std::clamp(end, int32_t(0), size);
    if (start >= end)
        return;
    // Offsets are bytes, so a caller with multi-byte characters must pass character boundaries to
    // keep them whole.
    fText.erase(size_t(start), size_t(end - start));
    Invalidate();
}

void TextView::Insert(int32_t offset, const char* text, int32_t length)
{
    if (!text)
        return;
    // The text ends at its NUL even when the length claims more, so nothing past it is read.
    const size_t count = length < 0 ? std::strlen(text) : strnlen(text, size_t(length));
    // Nothing to insert means no change, so no redraw is asked for.
    if (count == 0)
        return;
    // An offset of 99 in a text of 5 bytes becomes 5 and appends; a negative one becomes 0 and
    // inserts at the front.
    offset = std::clamp(offset, int32_t(0), TextLength());
    fText.insert(size_t(offset), text, count);
    Invalidate();
}

void TextView::Insert(const char* text)
{
    // The length of -1 makes the other Insert measure the text up to its NUL.
    Insert(TextLength(), text, -1);
}

status_t TextView::UserText(const std::string& text)
{
    // The refusal comes before the comparison, so a read-only view answers kErrNotAllowed even for
    // identical text.
    if (!fEditable)
        return kErrNotAllowed;
    // Input equal to the current text is accepted without marking the view dirty. Unlike a text
    // control, no message is sent on a change.
    if (text != fText) {
        fText = text;
        Invalidate();
    }
    return kOk;
}

void TextView::FillDisplayState(ViewState* state) const
{
    View::FillDisplayState(state);
    state->kind = ViewKind::kTextView;
    state->text = fText;
    state->editable = fEditable;
    state->textRect = fTextRect;
}

const ScriptSuite<TextView>& TextView::Suite()
{
    // "TextLength" has no setter: the length only follows from the text.
    static const ScriptSuite<TextView> suite(
        "suite/vnd.Zyl-text-view",
        {
            {.name = "Text",
             .usage = "the whole text",
             .types = {kStringType},
             .get = [](TextView& t, ScriptArg r) { scripting::ReplyResult(r.msg, t.fText); },
             .set =
                 [](TextView& t, ScriptArg r) {
                     scripting::SetFrom<std::string>(r.msg, r.property,
                                                     [&t](const std::string& text) {
                                                         // The string is assigned directly, keeping its full
                                                         // length with any NUL bytes in it. Invalidate must
                                                         // follow, since no SetText does it here.
                                                         t.fText = text;
                                                         t.Invalidate();
                                                     });
                 }},
            {.name = "TextLength",
             .usage = "the text's length in bytes",
             .types = {kInt32Type},
             .get = [](TextView& t,
                       ScriptArg r) { scripting::ReplyResult(r.msg, t.TextLength()); }},
        });
    return suite;
}

}  // namespace zyl
