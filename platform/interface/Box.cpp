/*
 * Keeps a box's label and border style and copies both into the view state that goes to the
 * display. A script that writes "Label" ends in SetLabel, the same path that code takes, while the
 * border can be changed from code only.
 */
#include "interface/Box.h"

#include "interface/Display.h"
#include "interface/ScriptingSupport.h"
#include "messaging/ScriptSuite.h"

namespace zyl {

Box::Box(Rect frame, const char* name, uint32_t resizingMode, uint32_t flags, BorderStyle border)
    : Scripted(frame, name, resizingMode, flags), fBorder(border)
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
    // The base call comes first because it fills in what all views share; the lines after it then
    // set the kind and the box's own members.
    View::FillDisplayState(state);
    state->kind = ViewKind::kBox;
    state->label = fLabel;
    state->border = fBorder;
}

const ScriptSuite<Box>& Box::Suite()
{
    static const ScriptSuite<Box> suite(
        "suite/vnd.Zyl-box",
        {
            {.name = "Label",
             .usage = "the label",
             .types = {kStringType},
             .get = [](Box& b, ScriptArg r) { scripting::ReplyResult(r.msg, b.fLabel); },
             .set =
                 [](Box& b, ScriptArg r) {
                     scripting::SetFrom<std::string>(
                         r.msg, r.property,
                         [&b](const std::string& label) { b.SetLabel(label.c_str()); });
                 }},
        });
    return suite;
}

}  // namespace zyl
