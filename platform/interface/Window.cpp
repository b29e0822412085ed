/*
 * Keeps a tree of views and the window's own state, and sends the display batches of what changed
 * in them. Setters only raise fStateDirty or fViewsDirty; SendState later gathers whatever is
 * marked into a single batch and clears the marks. The first Show sends everything and starts the
 * loop. From then on DispatchMessage handles a message and ends with Flush, so several changes
 * made by one message travel together. Input takes the other direction: HandleInput decodes it,
 * finds the view by its token and calls that view's method for the user's action.
 */
#include "interface/Window.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "interface/Button.h"
#include "interface/ColumnListView.h"
#include "interface/Control.h"
#include "interface/Display.h"
#include "interface/DisplayPrivate.h"
#include "interface/ListView.h"
#include "interface/MenuField.h"
#include "interface/Navigation.h"
#include "interface/Outline.h"
#include "interface/ScriptingSupport.h"
#include "interface/SplitView.h"
#include "interface/TextControl.h"
#include "interface/TextView.h"
#include "interface/View.h"
#include "messaging/Application.h"
#include "messaging/Outline.h"
#include "messaging/ScriptSuite.h"

namespace zyl {

namespace {

// Show and Hide called from another thread once the window runs are posted to it as these.
constexpr uint32_t kShowMsg = FourCC("_SHW");
constexpr uint32_t kHideMsg = FourCC("_HID");
// How long Show and Hide from another thread wait for room in a full queue: lost, the
// change would never happen; unbounded, a window stuck on its caller would hang both.
constexpr int64_t kStateChangeWaitUs = 2'000'000;

// IsHidden also looks at the ancestors, so a view inside a hidden parent is refused too. A
// disabled control is refused even when it has kNavigable.
bool TakesNavigation(const View* view)
{
    if (view->IsHidden())
        return false;
    if (const auto* control = dynamic_cast<const Control*>(view); control && !control->IsEnabled())
        return false;
    return (view->Flags() & kNavigable) != 0 || dynamic_cast<const TextView*>(view) != nullptr;
}

// ReadingOrder answers with indexes into `frames`, so `frames` must keep the order of `views`. The
// views passed in are siblings: their frames share one coordinate system and can be compared.
std::vector<View*> InReadingOrder(const std::vector<View*>& views)
{
    std::vector<Rect> frames;
    for (const View* view : views)
        frames.push_back(view->Frame());
    std::vector<View*> ordered;
    for (size_t index : ReadingOrder(frames))
        ordered.push_back(views[index]);
    return ordered;
}

// Appends a view before its descendants. A view that is refused is still descended into, so a
// plain box holding two buttons adds the two buttons and not itself.
void CollectNavigable(const std::vector<View*>& children, std::vector<View*>* out)
{
    for (View* view : InReadingOrder(children)) {
        if (TakesNavigation(view))
            out->push_back(view);
        // Copied through the public accessors: this function is no friend of View and cannot reach
        // fChildren.
        std::vector<View*> grandChildren;
        for (int32_t i = 0; i < view->CountChildren(); ++i)
            grandChildren.push_back(view->ChildAt(i));
        CollectNavigable(grandChildren, out);
    }
}

// Depth-first, the view itself included. Input names its view by token and not by pointer, so a
// view deleted in the meantime is simply not found.
View* FindByToken(View* view, uint64_t token)
{
    if (view->Token() == token)
        return view;
    for (int32_t i = 0; i < view->CountChildren(); ++i) {
        if (View* found = FindByToken(view->ChildAt(i), token))
            return found;
    }
    return nullptr;
}

}  // namespace

Window::Window(Rect frame, const char* title, WindowKind kind, uint32_t flags, uint32_t workspace)
    : Scripted(title ? title : ""), fFrame(frame), fKind(kind), fFlags(flags), fWorkspace(workspace)
{
    fDisplay = StartDisplay();
    RegisterWindow(this);
    if (Application* app = Application::Current())
        app->AddWindow(this);
}

Window::~Window()
{
    // Out of the input table and the application first: nothing new reaches the window.
    UnregisterWindow(this);
    if (Application* app = Application::Current())
        app->RemoveWindow(this);
    // Set before the views go: RemoveChild passes it on to Detach, and Flush sends nothing from
    // here on. The single destroy batch below stands for the whole tree.
    fClosing = true;
    // The front is read anew each time, because RemoveChild shortens the list. It also hands
    // ownership back, which is why the delete follows it.
    while (!fChildren.empty()) {
        View* view = fChildren.front();
        RemoveChild(view);
        delete view;
    }
    // A window that was never shown was never created on the display, so there is nothing to
    // destroy there.
    if (fShown && fDisplay) {
        DisplayBatch batch;
        batch.window = Token();
        batch.destroy = true;
        fDisplay->Apply(std::move(batch));
    }
}

void Window::Show()
{
    if (!fShown) {
        fShown = true;
        fHidden = false;
        fStateDirty = true;
        // Must come before Run: once the loop runs, the tree belongs to its thread and may not be
        // read from this one. Flush would not do here, since it sends changes and not a creation.
        SendState(true);
        (void)Run();  // shown for the first time: the loop cannot be running yet
        return;
    }
    // fHidden belongs to the window's thread, so another thread asks by message and
    // DispatchMessage makes the change.
    if (!IsLoopThread()) {
        if (PostMessageWait(Message(kShowMsg), this, kStateChangeWaitUs) == kErrTimedOut)
            std::fprintf(stderr, "zyl: a window too busy to be shown stays as it was\n");
        return;
    }
    SetHidden(false);
}

void Window::Hide()
{
    if (!fShown)
        return;  // not on screen yet anyway
    if (!IsLoopThread()) {
        if (PostMessageWait(Message(kHideMsg), this, kStateChangeWaitUs) == kErrTimedOut)
            std::fprintf(stderr, "zyl: a window too busy to be hidden stays as it was\n");
        return;
    }
    SetHidden(true);
}

bool Window::IsHidden() const
{
    return !fShown || fHidden;
}

void Window::SetHidden(bool hidden)
{
    // An unchanged value leaves the state unmarked, so a repeated Show or Hide causes no batch.
    if (fHidden == hidden)
        return;
    fHidden = hidden;
    fStateDirty = true;
}

// Moves the right and bottom edges and keeps the top left corner. Children are told the
// difference, not the new size: ResizeTo(450, 300) on a window of 400 by 300 arrives here as dx
// 50, dy 0.
void Window::ResizeBy(float dx, float dy)
{
    if (dx == 0 && dy == 0)
        return;
    fFrame.right += dx;
    fFrame.bottom += dy;
    fStateDirty = true;
    ChildrenFollow(dx, dy);
}

void Window::ResizeTo(float width, float height)
{
    ResizeBy(width - fFrame.Width(), height - fFrame.Height());
}

void Window::MoveTo(float x, float y)
{
    if (x == fFrame.left && y == fFrame.top)
        return;
    // Views are placed relative to the content area, so a move marks only the window's state and
    // no view.
    fFrame.OffsetTo(x, y);
    fStateDirty = true;
}

void Window::MoveBy(float dx, float dy)
{
    MoveTo(fFrame.left + dx, fFrame.top + dy);
}

void Window::ChildrenFollow(float dw, float dh)
{
    for (View* child : fChildren)
        child->ParentResized(dw, dh);
}

void Window::SetTitle(const char* title)
{
    // The looper's name is the only copy of the title; SendState and the scripting suite read it
    // back through Name().
    SetName(title ? title : "");
    fStateDirty = true;
}

bool Window::AddChild(View* child)
{
    // Both tests are needed: a top-level view has a window but no parent, and a view in a detached
    // tree has a parent but no window.
    if (!child || child->fParent || child->fWindow)
        return false;
    // Listed before Attach, so that an AttachedToWindow hook already finds the view in its window.
    fChildren.push_back(child);
    child->Attach(this);
    return true;
}

bool Window::RemoveChild(View* child)
{
    auto it = std::find(fChildren.begin(), fChildren.end(), child);
    if (!child || it == fChildren.end())
        return false;
    if (child->fWindow)
        child->Detach(fClosing);
    // Looked up again: hooks run by Detach may change fChildren, which would leave `it` invalid.
    fChildren.erase(std::find(fChildren.begin(), fChildren.end(), child));
    ViewDirty();
    return true;
}

View* Window::ChildAt(int32_t index) const
{
    return View::ChildIn(fChildren, index);
}

View* Window::FindView(const char* name) const
{
    return View::FindIn(fChildren, name);
}

// A null view leaves the window without focus. Both the view losing the focus and the one gaining
// it are marked, so one batch updates the two.
void Window::SetFocus(View* view)
{
    if (fFocus == view)
        return;
    View* old = fFocus;
    fFocus = view;
    if (old)
        old->Invalidate();
    if (view)
        view->Invalidate();
}

std::vector<View*> Window::NavigationOrder() const
{
    std::vector<View*> order;
    CollectNavigable(fChildren, &order);
    return order;
}

void Window::NavigateFocus(bool backward)
{
    const std::vector<View*> order = NavigationOrder();
    if (order.empty())
        return;
    const auto count = ptrdiff_t(order.size());
    auto it = std::find(order.begin(), order.end(), fFocus);
    ptrdiff_t next;
    // A focus that is not in the order (none at all, or a view hidden or disabled since) starts at
    // an end. Otherwise count - 1 is a step back that never goes below zero: with 4 views,
    // backward from 0 gives (0 + 3) % 4 = 3, and forward from 3 gives (3 + 1) % 4 = 0.
    if (it == order.end())
        next = backward ? count - 1 : 0;
    else
        next = ((it - order.begin()) + (backward ? count - 1 : 1)) % count;
    order[size_t(next)]->MakeFocus(true);
}

void Window::ViewDirty()
{
    fViewsDirty = true;
}

void Window::Flush()
{
    if (!fShown || fClosing)
        return;
    // Runs after each message, so an unchanged window must not produce an empty batch. Removed
    // views count as a change of their own.
    if (!fStateDirty && !fViewsDirty && fDestroyed.empty())
        return;
    SendState(false);
}

// With `create` the batch describes the window and all its views whatever the marks say; without
// it, only the marked parts.
void Window::SendState(bool create)
{
    DisplayBatch batch;
    batch.window = Token();
    batch.create = create;
    if (create || fStateDirty) {
        batch.hasState = true;
        batch.state.frame = fFrame;
        batch.state.title = Name();
        batch.state.kind = fKind;
        batch.state.flags = fFlags;
        batch.state.hidden = fHidden;
        batch.state.shortcuts = fShortcuts;
        fStateDirty = false;
    }
    // The swap hands over the tokens and leaves fDestroyed empty for the next batch.
    batch.destroyed.swap(fDestroyed);
    if (create || fViewsDirty) {
        // Top-level views have no parent view, so the walk starts with a default rectangle and a
        // visible parent. That the window itself is hidden is told by state.hidden alone.
        for (View* child : fChildren)
            child->CollectStates(&batch.views, create, Rect(), true);
        fViewsDirty = false;
    }
    if (fDisplay)
        fDisplay->Apply(std::move(batch));
}

void Window::DispatchMessage(Message* msg, Handler* target)
{
    switch (msg->what) {
    case kInputMsg:
        // Display input names its target by token; an input message with specifiers is dropped and
        // does not reach the looper's dispatch.
        if (!msg->HasSpecifiers())
            HandleInput(*msg);
        break;
    case kShowMsg:
        SetHidden(false);
        break;
    case kHideMsg:
        SetHidden(true);
        break;
    default:
        Looper::DispatchMessage(msg, target);
        break;
    }
    Flush();
}

void Window::SetShortcuts(std::vector<std::string> shortcuts)
{
    fShortcuts = std::move(shortcuts);
    fStateDirty = true;
}

void Window::HandleInput(const Message& msg)
{
    InputEvent event;
    if (!DecodeInput(msg, &event))
        return;
    // Navigation and frame changes concern the window as a whole, so they are handled before a
    // view is looked up.
    if (event.type == InputEvent::kNavigate) {
        NavigateFocus(event.flag);
        return;
    }
    if (event.type == InputEvent::kFrame) {
        // Both calls return early when nothing differs, so a frame the window already has is not
        // sent back to the display.
        if (event.frame.IsValid()) {
            MoveTo(event.frame.left, event.frame.top);
            ResizeTo(event.frame.Width(), event.frame.Height());
        }
        return;
    }
    View* view = nullptr;
    for (View* child : fChildren) {
        if ((view = FindByToken(child, event.view)))
            break;
    }
    if (!view)
        return;  // the view has gone since the user acted on it
    // Each case checks the view's class first: an event that does not suit the view it names is
    // ignored.
    switch (event.type) {
    case InputEvent::kClick:
        // A target too busy to take it loses the user's action, as any flood does: this
        // thread must not wait for a queue that may be its own.
        if (auto* button = dynamic_cast<Button*>(view))
            (void)button->Click();
        break;
    case InputEvent::kText:
        if (auto* control = dynamic_cast<TextControl*>(view))
            (void)control->UserText(event.text);
        else if (auto* text = dynamic_cast<TextView*>(view))
            (void)text->UserText(event.text);
        break;
    case InputEvent::kMenuChoice:
        if (auto* field = dynamic_cast<MenuField*>(view))
            (void)field->Choose(event.index);
        break;
    case InputEvent::kSelect:
        if (auto* list = dynamic_cast<ListView*>(view))
            list->UserSelect(event.index);
        break;
    case InputEvent::kInvoke:
        if (auto* list = dynamic_cast<ListView*>(view))
            list->UserInvoke(event.index);
        break;
    case InputEvent::kExpand:
        if (auto* list = dynamic_cast<ListView*>(view))
            list->UserExpand(event.index, event.flag);
        break;
    case InputEvent::kFocus:
        view->MakeFocus(true);
        break;
    case InputEvent::kKeyText:
        if (auto* list = dynamic_cast<ListView*>(view))
            list->UserTyped(event.text);
        break;
    case InputEvent::kCellEdit:
        if (auto* list = dynamic_cast<ColumnListView*>(view))
            list->UserEdited(event.index, event.text, event.flag);
        break;
    case InputEvent::kDivider:
        // The divider's position travels in event.index.
        if (auto* split = dynamic_cast<SplitView*>(view))
            split->UserMoveDivider(float(event.index));
        break;
    default:
        break;
    }
}

bool Window::QuitRequested()
{
    return true;
}

const ScriptSuite<Window>& Window::OutlineSuite()
{
    // The request is the outline's: the answer cannot refuse it as another.
    static const ScriptSuite<Window> suite =
        MakeOutlineSuite<Window>([](Window& handler, const ScriptRequest& r) {
            (void)AnswerWindowOutline(r.msg, &handler);
        });
    return suite;
}

const ScriptSuite<Window>& Window::Suite()
{
    // Built on first use and shared by all windows: the functions capture no window and get it as
    // their argument.
    static const ScriptSuite<Window> suite(
        "suite/vnd.Zyl-window",
        {
            {.name = "Title",
             .usage = "the window's title",
             .types = {kStringType},
             .get = [](Window& w, ScriptArg r) { scripting::ReplyResult(r.msg, w.Name()); },
             .set =
                 [](Window& w, ScriptArg r) {
                     // Goes through SetTitle and not SetName, so that the new title is also marked
                     // for the display.
                     scripting::SetFrom<std::string>(
                         r.msg, r.property,
                         [&w](const std::string& title) { w.SetTitle(title.c_str()); });
                 }},
            {.name = "Frame",
             .usage = "the content area in screen coordinates",
             .types = {kRectType},
             .get = [](Window& w, ScriptArg r) { scripting::ReplyResult(r.msg, w.fFrame); }},
            {.name = "Hidden",
             .usage = "true while the window is not on screen",
             .types = {kBoolType},
             .get = [](Window& w, ScriptArg r) { scripting::ReplyResult(r.msg, w.IsHidden()); }},
            {.name = "View",
             .usage = "the number of top-level views",
             .types = {kInt32Type},
             .ownCommandsOnly = true,
             .count = [](Window& w,
                         ScriptArg r) { scripting::ReplyResult(r.msg, w.CountChildren()); }},
            {.name = "View",
             .kinds = {kIndexSpecifier, kReverseIndexSpecifier, kNameSpecifier},
             .usage = "a top-level view, by index or by name: passes the request on to it",
             .resolve = [](Window& w, ScriptArg r) -> Handler* {
                 // "View" is listed twice: the entry above only counts, this one only resolves. A
                 // null result means that PickChild has already replied with the error.
                 return View::PickChild(w.fChildren, r.msg, *r.specifier, r.kind,
                                        "the window \"" + w.Name() + "\"");
             }},
        });
    return suite;
}

}  // namespace zyl
