#include "interface/Outline.h"

#include "interface/View.h"
#include "interface/Window.h"
#include "messaging/Outline.h"

namespace zyl {

namespace {

// Adds `view` and, as far as the depth and the limits allow, its descendants in preorder.
// The depth is at most kMaxOutlineDepth, which bounds the recursion.
void AddView(View* view, int32_t level, OutlineBuilder* builder)
{
    const int32_t count = view->CountChildren();
    if (!builder->AddAndDescend({view->Name(), OutlineKind(*view), level, count, true}))
        return;
    int32_t i = 0;
    for (; i < count && !builder->Full(); ++i)
        AddView(view->ChildAt(i), level + 1, builder);
    if (i < count)
        builder->MarkTruncated();  // children that exist did not fit
}

}  // namespace

bool AnswerWindowOutline(Message* msg, Window* window)
{
    if (!IsOutlineRequest(*msg))
        return false;
    AnswerOutline(msg, [window](OutlineBuilder* builder) {
        const int32_t count = window->CountChildren();
        if (!builder->AddAndDescend({window->Name(), OutlineKind(*window), 0, count, true}))
            return;
        int32_t i = 0;
        for (; i < count && !builder->Full(); ++i)
            AddView(window->ChildAt(i), 1, builder);
        if (i < count)
            builder->MarkTruncated();  // views that exist did not fit
    });
    return true;
}

bool AnswerViewOutline(Message* msg, View* view)
{
    if (!IsOutlineRequest(*msg))
        return false;
    AnswerOutline(msg, [view](OutlineBuilder* builder) { AddView(view, 0, builder); });
    return true;
}

}  // namespace zyl
