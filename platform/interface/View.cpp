/*
 * Maintains a tree of views in which each parent owns its children, and keeps a window's displayed
 * copy in step with it. Attach and Detach carry window membership down the tree, along with
 * handler registration and focus. Changes only set fDirty and notify the window; CollectStates
 * later walks the tree and gathers the states that are due. A frame change spreads from SetFrame
 * through ParentResized to the children's own SetFrame. Scripting requests find their way down the
 * same tree through PickChild.
 */
#include "interface/View.h"

#include <algorithm>
#include <cstring>

#include "interface/Display.h"
#include "interface/Outline.h"
#include "interface/ScriptingSupport.h"
#include "interface/Window.h"
#include "messaging/Looper.h"
#include "messaging/Message.h"
#include "messaging/Outline.h"
#include "messaging/ScriptSuite.h"

namespace zyl {

View::View(Rect frame, const char* name, uint32_t resizingMode, uint32_t flags)
    : Scripted(name), fFrame(frame), fResizingMode(resizingMode), fFlags(flags)
{
}

// If the window does not list the view as its own child, the view detaches itself, so the window's
// handler list and focus still let go of it. Virtual hooks called for this view from here resolve
// to View's own versions, as the derived part is already gone.
View::~View()
{
    // A view deleted while still in the tree leaves it first, so nothing points at it.
    if (fParent)
        fParent->RemoveChild(this);
    else if (fWindow && !fWindow->RemoveChild(this))
        Detach(fWindow->fClosing);
    for (View* child : fChildren) {
        // Clearing the parent first keeps the child's destructor from calling RemoveChild, which
        // would change the list during this loop.
        child->fParent = nullptr;
        delete child;
    }
    fChildren.clear();
}

bool View::IsAncestorOf(const View* view) const
{
    // The walk starts at the view itself, so a view counts as its own ancestor. AddChild relies on
    // this to refuse adding a view to itself.
    for (const View* v = view; v; v = v->fParent) {
        if (v == this)
            return true;
    }
    return false;
}

bool View::AddChild(View* child)
{
    // A child must be free of any parent and window, and must not contain this view, or the tree
    // would get a cycle. After a false return the caller still owns it.
    if (!child || child->fParent || child->fWindow || child->IsAncestorOf(this))
        return false;
    // The links are made before Attach, so the child's AttachedToWindow hook can already see its
    // parent.
    fChildren.push_back(child);
    child->fParent = this;
    if (fWindow)
        child->Attach(fWindow);
    return true;
}

bool View::RemoveChild(View* child)
{
    auto it = std::find(fChildren.begin(), fChildren.end(), child);
    if (!child || it == fChildren.end())
        return false;
    // Detaching comes first, while the child is still linked, so its hook can reach both parent
    // and window. Afterwards the child belongs to the caller; it is not deleted.
    if (child->fWindow)
        child->Detach(child->fWindow->fClosing);
    fChildren.erase(it);
    child->fParent = nullptr;
    // The parent itself has not changed, but a shown window must still learn that there is a
    // removal to pass on.
    if (fWindow && fWindow->fShown)
        fWindow->ViewDirty();
    return true;
}

bool View::RemoveSelf()
{
    if (fParent)
        return fParent->RemoveChild(this);
    if (fWindow)
        return fWindow->RemoveChild(this);
    return false;
}

View* View::ChildAt(int32_t index) const
{
    return ChildIn(fChildren, index);
}

View* View::FindView(const char* name) const
{
    return FindIn(fChildren, name);
}

View* View::ChildIn(const std::vector<View*>& children, int32_t index)
{
    if (index < 0 || size_t(index) >= children.size())
        return nullptr;
    return children[size_t(index)];
}

View* View::PickChild(const std::vector<View*>& children, Message* msg, const Message& specifier,
                      int32_t what, const std::string& where)
{
    // On failure PickOrReply has already sent the error, so a null result means the request is
    // answered. With two children, reverse index 0 picks index 1.
    const int32_t i = scripting::PickOrReply(
        msg, specifier, what, int32_t(children.size()),
        [&children](int32_t n) { return children[size_t(n)]->Name(); }, "view", where);
    if (i < 0)
        return nullptr;
    // The specifier just resolved is there to pop.
    (void)msg->PopSpecifier();
    return children[size_t(i)];
}

View* View::FindIn(const std::vector<View*>& children, const char* name)
{
    if (!name)
        return nullptr;
    for (View* child : children) {
        // Each child is tested before its descendants, and its whole subtree before the next
        // sibling. With duplicate names the first in that order wins.
        if (child->Name() == name)
            return child;
        if (View* found = child->FindView(name))
            return found;
    }
    return nullptr;
}

void View::Attach(class Window* window)
{
    // Parent first, then the children depth-first. A hook that adds children attaches them at
    // once (this view is already in the window), so they are skipped here.
    fWindow = window;
    // Holds the window's token while attached and 0 otherwise. It is atomic, unlike fWindow, and
    // must change together with it.
    fWindowToken.store(window->Token(), std::memory_order_release);
    // Forces the next CollectStates to send this view even if it was displayed before in another
    // window.
    fDisplayed = false;
    fDirty = true;
    window->AddHandler(this);
    window->ViewDirty();
    AttachedToWindow();
    // Runs by index and rereads the size each time, because a child's hook may add siblings and
    // make the vector reallocate, which would invalidate iterators.
    for (size_t i = 0; i < fChildren.size(); ++i) {
        View* child = fChildren[i];
        if (child->fWindow != window)
            child->Attach(window);
    }
}

void View::Detach(bool windowClosing)
{
    class Window* window = fWindow;
    // The hook runs while fWindow is still set and the children are still attached.
    DetachedFromWindow();
    for (View* child : fChildren) {
        if (child->fWindow)
            child->Detach(windowClosing);
    }
    // Only a view whose state was collected needs a removal notice. A closing window gets none for
    // its single views.
    if (fDisplayed && !windowClosing) {
        // Children have been listed by their own Detach above: descendants come first.
        window->fDestroyed.push_back(Token());
    }
    fDisplayed = false;
    fDirty = true;
    // Cleared directly, without going through SetFocus, so the window is not left pointing at a
    // departed view.
    if (window->fFocus == this)
        window->fFocus = nullptr;
    window->RemoveHandler(this);
    fWindowToken.store(0, std::memory_order_release);
    fWindow = nullptr;
}

void View::SetFrame(Rect frame)
{
    if (frame == fFrame)
        return;
    const float dw = frame.Width() - fFrame.Width();
    const float dh = frame.Height() - fFrame.Height();
    const bool moved = frame.left != fFrame.left || frame.top != fFrame.top;
    fFrame = frame;
    // A move changes the window position of every descendant although their own frames stay the
    // same, so the whole subtree is sent again. For a pure resize, the children whose frames
    // change mark themselves.
    if (moved)
        MarkSubtreeDirty();
    else
        Invalidate();
    // Children follow before the hooks run, so a FrameResized override sees them adjusted and may
    // place them differently. Only differences are passed on, not the new size.
    if (dw != 0 || dh != 0) {
        for (View* child : fChildren)
            child->ParentResized(dw, dh);
    }
    if (fFlags & kFrameEvents) {
        if (moved)
            FrameMoved(fFrame.LeftTop());
        if (dw != 0 || dh != 0)
            FrameResized(fFrame.Width(), fFrame.Height());
    }
}

void View::ParentResized(float dw, float dh)
{
    Rect f = fFrame;
    switch (fResizingMode) {
    case kFollowAll:
        // The left and top edges stay, so the child grows with the parent: when dw is 20, a child
        // from 10 to 90 then spans 10 to 110.
        f.right += dw;
        f.bottom += dh;
        break;
    case kFollowRightBottom:
        f.OffsetBy(dw, dh);
        break;
    case kFollowLeftRightBottom:
        // The width stretches while the height is kept and the view stays at the bottom. With dw
        // 20 and dh 10, (0, 40, 100, 50) becomes (0, 50, 120, 60).
        f.right += dw;
        f.top += dh;
        f.bottom += dh;
        break;
    case kFollowLeftTop:
    case kFollowNone:
    default:
        // Frames are relative to the parent's left top corner, so these modes need no change.
        return;
    }
    SetFrame(f);
}

void View::ResizeTo(float width, float height)
{
    SetFrame(Rect(fFrame.left, fFrame.top, fFrame.left + width, fFrame.top + height));
}

void View::ResizeBy(float dw, float dh)
{
    ResizeTo(fFrame.Width() + dw, fFrame.Height() + dh);
}

void View::MoveTo(float x, float y)
{
    SetFrame(fFrame.OffsetToCopy(x, y));
}

void View::MoveBy(float dx, float dy)
{
    SetFrame(fFrame.OffsetByCopy(dx, dy));
}

Rect View::ConvertToWindow(Rect rect) const
{
    // The rectangle is in this view's own coordinates, so the view's own offset counts too. In a
    // view at (10, 10) within a parent at (100, 20), the point (0, 0) becomes (110, 30).
    for (const View* v = this; v; v = v->fParent)
        rect.OffsetBy(v->fFrame.left, v->fFrame.top);
    return rect;
}

void View::SetResizingMode(uint32_t mode)
{
    fResizingMode = mode;
    Invalidate();
}

void View::SetFlags(uint32_t flags)
{
    fFlags = flags;
    Invalidate();
}

void View::SetViewColor(Color color)
{
    fViewColor = color;
    Invalidate();
}

void View::SetLowColor(Color color)
{
    fLowColor = color;
    Invalidate();
}

void View::MakeFocus(bool focus)
{
    if (!fWindow)
        return;
    // Giving up focus acts only if this view has it, so it cannot take focus away from another
    // view.
    if (focus)
        fWindow->SetFocus(this);
    else if (fWindow->fFocus == this)
        fWindow->SetFocus(nullptr);
}

bool View::IsFocus() const
{
    return fWindow && fWindow->fFocus == this;
}

void View::Hide()
{
    if (fHidden)
        return;
    // A plain flag, not a count: one Show undoes any number of Hide calls. Descendants keep their
    // own flags but are marked too, since their visibility depends on this one.
    fHidden = true;
    MarkSubtreeDirty();
}

void View::Show()
{
    if (!fHidden)
        return;
    fHidden = false;
    MarkSubtreeDirty();
}

bool View::IsHidden() const
{
    // A view outside a window counts as hidden whatever its flags say.
    if (!fWindow)
        return true;
    for (const View* v = this; v; v = v->fParent) {
        if (v->fHidden)
            return true;
    }
    return false;
}

void View::AttachedToWindow() {}
void View::DetachedFromWindow() {}
void View::FrameMoved(Point) {}
void View::FrameResized(float, float) {}

void View::Invalidate()
{
    // The mark is kept even without a window.
    fDirty = true;
    if (fWindow)
        fWindow->ViewDirty();
}

void View::MarkSubtreeDirty()
{
    Invalidate();
    for (View* child : fChildren)
        child->MarkSubtreeDirty();
}

void View::FillDisplayState(ViewState* state) const
{
    // Overrides call this base version first and then replace the kind and add their own fields;
    // in the other order the kind would be reset to plain.
    state->kind = ViewKind::kPlain;
    state->name = Name();
    state->frame = fFrame;
    state->hidden = fHidden;
    state->flags = fFlags;
    state->resizingMode = fResizingMode;
    state->viewColor = fViewColor;
    state->lowColor = fLowColor;
    state->focused = IsFocus();
}

void View::CollectStates(std::vector<ViewState>* states, bool all, Rect parentInWindow,
                         bool parentVisible)
{
    const Rect inWindow = fFrame.OffsetByCopy(parentInWindow.left, parentInWindow.top);
    const bool visible = parentVisible && !fHidden;
    // A view is sent when it changed, when everything is asked for, or when it has not been sent
    // since it was attached.
    if (fDirty || all || !fDisplayed) {
        ViewState state;
        FillDisplayState(&state);
        // The same token that Detach puts in the window's list of destroyed views, so a later
        // removal matches this entry. A parent of 0 marks a view directly in the window.
        state.id = Token();
        state.parent = fParent ? fParent->Token() : 0;
        state.windowFrame = inWindow;
        state.visible = visible;
        states->push_back(std::move(state));
        fDirty = false;
        fDisplayed = true;
    }
    // Children are visited even when this view was skipped, since one of them may be dirty. A
    // parent's state always precedes those of its descendants.
    for (View* child : fChildren)
        child->CollectStates(states, all, inWindow, visible);
}

const ScriptSuite<View>& View::OutlineSuite()
{
    // The request is the outline's: the answer cannot refuse it as another.
    static const ScriptSuite<View> suite = MakeOutlineSuite<View>(
        [](View& handler, const ScriptRequest& r) { (void)AnswerViewOutline(r.msg, &handler); });
    return suite;
}

const ScriptSuite<View>& View::Suite()
{
    // "View" appears twice: the entry with a count answers for the number of children, the one
    // with specifier kinds hands the request to a child.
    static const ScriptSuite<View> suite(
        "suite/vnd.Zyl-view",
        {
            {.name = "InternalName",
             .usage = "the view's name",
             .types = {kStringType},
             .get = [](View& v, ScriptArg r) { scripting::ReplyResult(r.msg, v.Name()); }},
            {.name = "Frame",
             .usage = "the frame in the parent's coordinates",
             .types = {kRectType},
             .get = [](View& v, ScriptArg r) { scripting::ReplyResult(r.msg, v.fFrame); }},
            {.name = "Hidden",
             .usage = "true if the view or an ancestor is hidden",
             .types = {kBoolType},
             .get = [](View& v, ScriptArg r) { scripting::ReplyResult(r.msg, v.IsHidden()); }},
            {.name = "View",
             .usage = "the number of child views",
             .types = {kInt32Type},
             .ownCommandsOnly = true,
             .count = [](View& v,
                         ScriptArg r) { scripting::ReplyResult(r.msg, v.CountChildren()); }},
            {.name = "View",
             .kinds = {kIndexSpecifier, kReverseIndexSpecifier, kNameSpecifier},
             .usage = "a child view, by index or by name: passes the request on to it",
             .resolve = [](View& v, ScriptArg r) -> Handler* {
                 // PickChild pops the specifier it used, so the chosen child goes on with the next
                 // one. A null result needs no further reply.
                 return PickChild(v.fChildren, r.msg, *r.specifier, r.kind,
                                  "the view \"" + v.Name() + "\"");
             }},
        });
    return suite;
}

std::string View::Describe() const
{
    return "the view \"" + Name() + "\"";
}

}  // namespace zyl
