#include "FltkWindow.h"

#include <algorithm>
#include <utility>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>

#include "FltkDisplay.h"
#include "FltkShortcuts.h"
#include "FltkViews.h"
#include "FltkWidgets.h"
#include "FltkX11.h"
#include "interface/Navigation.h"

namespace zyl::fltk {

// The FLTK top-level window. Double-buffered, so that a batch that moves many widgets shows
// up at once. It has no resizable(): user resizes (through a window manager) and resizes from
// code leave the children where they are, and the model's next batch places them.
class FltkWindow::Shell : public Fl_Double_Window {
public:
    Shell(FltkWindow* owner, const PixelRect& r)
        : Fl_Double_Window(r.x, r.y, r.w, r.h), fOwner(owner)
    {
        end();
        resizable(nullptr);
        callback(&Shell::CloseCallback, this);
    }

    FltkWindow* Owner() const { return fOwner; }

    // The window's position is set by the program: FLTK then writes USPosition for it.
    void ForcePosition() { force_position(1); }

    void resize(int x, int y, int w, int h) override
    {
        bool changed = x != this->x() || y != this->y() || w != this->w() || h != this->h();
        Fl_Double_Window::resize(x, y, w, h);
        if (changed && !fOwner->ApplyingModel())
            fOwner->Configured(x, y, w, h);
    }

private:
    // FLTK calls a window's callback for the close box and for the Escape key; only the close
    // box closes a window of this toolkit.
    static void CloseCallback(Fl_Widget*, void* data)
    {
        if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape)
            return;
        static_cast<Shell*>(data)->fOwner->CloseRequested();
    }

    FltkWindow* fOwner;
};

FltkWindow::FltkWindow(FltkDisplay* display, uint64_t token) : fDisplay(display), fToken(token)
{
    Fl_Group::current(nullptr);
    fShell = std::make_unique<Shell>(this, PixelRect{0, 0, 1, 1});
    Fl_Group::current(nullptr);
}

FltkWindow::~FltkWindow()
{
    fApplying = true;
    if (fShell)
        fShell->hide();
    // The shell deletes every widget in it; the records then release what they own beside
    // their widgets (text buffers).
    fShell.reset();
    fViews.clear();
}

void FltkWindow::Apply(DisplayBatch& batch)
{
    fApplying = true;
    Fl_Group::current(nullptr);
    if (batch.hasState)
        ApplyState(batch.state);
    for (uint64_t id : batch.destroyed)
        DestroyView(id);
    for (const ViewState& view : batch.views)
        ApplyView(view);
    if (!batch.destroy) {
        UpdateShown();
        ApplyFocus();
    }
    Fl_Group::current(nullptr);
    fApplying = false;
}

void FltkWindow::ApplyState(const WindowState& state)
{
    bool first = !fHaveState;
    fHaveState = true;
    if (first || state.title != fState.title)
        fShell->copy_label(state.title.c_str());
    if (first || state.kind != fState.kind) {
        if (state.kind == kBorderedWindow)
            fShell->clear_border();
        else
            fShell->border(1);
    }
    PixelRect r = ToPixels(state.frame);
    if (r.w < 1)
        r.w = 1;
    if (r.h < 1)
        r.h = 1;
    PixelRect now{fShell->x(), fShell->y(), fShell->w(), fShell->h()};
    // The model's answer to a frame the screen reported is no order to move: the screen may
    // have moved on since (the answer to a passing position would undo the settled one).
    const bool echo = !first && state.frame != fState.frame && IsFrameEcho(state.frame);
    const bool moved = r != now && !echo;
    if (moved) {
        // On a shown window FLTK moves and resizes the X window itself, keeping its top-left
        // corner where it is when only the size changes (so a growing window does not jump).
        fShell->resize(r.x, r.y, r.w, r.h);
        if (fShell->shown())
            ExpectFrame(state.frame);
    }
    // The position is always the model's: FLTK then tells a window manager so (USPosition).
    fShell->ForcePosition();
    const bool flagsChanged = first || state.flags != fState.flags;
    fState = state;
    if (moved || flagsChanged) {
        ApplySizeRange();
        if (fShell->shown())
            WriteWindowHints(fShell.get(), fState.flags, fShell->border(), r.x, r.y);
    }
    fShowing = !state.hidden;
}

void FltkWindow::ApplySizeRange()
{
    // FLTK pins the size hints of a window without resizable() to its size whenever it is
    // resized from code; a window the user may resize gets its open range back after that.
    if (fState.flags & kNotResizable)
        fShell->size_range(fShell->w(), fShell->h(), fShell->w(), fShell->h());
    else
        fShell->size_range(kMinUserWidth, kMinUserHeight, 0, 0);
}

const ViewState* FltkWindow::StateOf(uint64_t id) const
{
    auto it = fViews.find(id);
    return it == fViews.end() ? nullptr : &it->second->State();
}

Fl_Group* FltkWindow::GroupFor(uint64_t parent) const
{
    // Children of a view whose widget holds none (a button, say) go to the nearest ancestor
    // that does, still at their own window coordinates.
    while (parent != 0) {
        auto it = fViews.find(parent);
        if (it == fViews.end())
            break;
        if (Fl_Group* group = it->second->ChildGroup())
            return group;
        parent = it->second->State().parent;
    }
    return fShell.get();
}

void FltkWindow::ApplyView(const ViewState& state)
{
    const ViewState* parent = StateOf(state.parent);
    auto it = fViews.find(state.id);
    if (it != fViews.end()) {
        if (it->second->Update(state, parent)) {
            // The model's answer to a focus the user gave (and may have moved on from since)
            // leaves the screen's focus alone; a focus the model chose itself is shown.
            if (state.focused && state.id != fFocus && !IsFocusEcho(state.id)) {
                fFocusDirty = true;
                fFocus = state.id;
            }
            return;
        }
        // Another kind of widget is needed: the old one goes, with any children it holds.
        DestroyView(state.id);
    }
    Fl_Group* group = GroupFor(state.parent);
    std::unique_ptr<ViewRecord> record = ViewRecord::Make(this, state, parent, group);
    Fl_Group::current(nullptr);
    fViews.emplace(state.id, std::move(record));
    if (state.focused) {
        fFocus = state.id;
        fFocusDirty = true;
    }
    // Input for a view is only ever posted while its widget exists, so a record made now can
    // be found by its own token; nothing else is kept.
}

void FltkWindow::DestroyView(uint64_t id)
{
    auto it = fViews.find(id);
    if (it == fViews.end())
        return;
    // Descendants normally come first in the batch; any still here go before their ancestor,
    // whose FLTK group would otherwise delete their widgets behind their records' backs.
    std::vector<uint64_t> children;
    for (const auto& [childId, record] : fViews) {
        if (record->State().parent == id)
            children.push_back(childId);
    }
    for (uint64_t child : children)
        DestroyView(child);
    it = fViews.find(id);
    it->second->DestroyWidget();
    fViews.erase(it);
    if (fFocus == id)
        fFocus = 0;
}

void FltkWindow::UpdateShown()
{
    if (fShowing && !fShell->shown()) {
        PixelRect r = ToPixels(fState.frame);
        fShell->show();
        ApplySizeRange();
        WriteWindowHints(fShell.get(), fState.flags, fShell->border(), r.x, r.y);
        // Without a window manager FLTK may have nudged a bordered window on show; the model's
        // frame is the truth. A window manager places the window by its hints instead: a move
        // sent now would race with its placement and could be read as a frame position.
        if (!WindowManagerRunning())
            MoveWindowExactly(fShell.get(), r.x, r.y);
        ExpectFrame(fState.frame);
        fFocusDirty = true;
    } else if (!fShowing && fShell->shown()) {
        fShell->hide();
    }
}

void FltkWindow::ApplyFocus()
{
    if (!fFocusDirty || !fShell->shown())
        return;
    fFocusDirty = false;
    auto it = fViews.find(fFocus);
    if (it != fViews.end())
        it->second->TakeFocus();
}

void FltkWindow::ExpectFrame(const Rect& frame)
{
    fExpectedFrames.push_back(frame);
    while (fExpectedFrames.size() > kMaxExpectedFrames)
        fExpectedFrames.pop_front();
}

void FltkWindow::Configured(int x, int y, int w, int h)
{
    Rect frame(float(x), float(y), float(x + w), float(y + h));
    const PixelRect pixels = ToPixels(frame);
    // The server reporting a frame the model asked for is no user action; it only matters if
    // the model has been told of another frame since (a passing one, see below).
    auto it = std::find_if(fExpectedFrames.begin(), fExpectedFrames.end(),
                           [&](const Rect& expected) { return ToPixels(expected) == pixels; });
    if (it != fExpectedFrames.end()) {
        fExpectedFrames.erase(fExpectedFrames.begin(), it + 1);
        // A frame the model asked for before its latest one: the latest is still to come.
        if (fPostedFrames.empty() && !fExpectedFrames.empty())
            return;
    }
    // Nor is a frame the model already has or is about to have. A window manager that takes a
    // window in may report a passing position first (the client area still at its frame's
    // corner) and the settled one next: both go to the model, whose answers are echoes.
    const Rect& latest = fPostedFrames.empty() ? fState.frame : fPostedFrames.back();
    if (pixels == ToPixels(latest))
        return;
    fPostedFrames.push_back(frame);
    while (fPostedFrames.size() > kMaxExpectedFrames)
        fPostedFrames.pop_front();
    InputEvent event;
    event.type = InputEvent::kFrame;
    event.frame = frame;
    Post(std::move(event));
}

bool FltkWindow::IsFrameEcho(const Rect& frame)
{
    auto it = std::find_if(fPostedFrames.begin(), fPostedFrames.end(),
                           [&](const Rect& posted) { return ToPixels(posted) == ToPixels(frame); });
    if (it == fPostedFrames.end()) {
        fPostedFrames.clear();
        return false;
    }
    fPostedFrames.erase(fPostedFrames.begin(), it + 1);
    return true;
}

void FltkWindow::CollectNavigable(uint64_t parent, std::vector<ViewRecord*>* out) const
{
    // Children in creation order (tokens grow), then in reading order, as the model has them.
    std::vector<ViewRecord*> children;
    for (const auto& [id, record] : fViews) {
        if (record->State().parent == parent)
            children.push_back(record.get());
    }
    std::vector<Rect> frames;
    for (const ViewRecord* child : children)
        frames.push_back(child->State().frame);
    for (size_t index : ReadingOrder(frames)) {
        ViewRecord* child = children[index];
        const ViewState& state = child->State();
        if (state.visible && state.enabled &&
            ((state.flags & kNavigable) != 0 || state.kind == ViewKind::kTextView))
            out->push_back(child);
        CollectNavigable(state.id, out);
    }
}

void FltkWindow::Navigate(bool backward)
{
    // The screen moves the focus at once, so that keys typed next reach the new widget; the
    // widget reports it to the model as the user's focus (Window::NavigateFocus computes the
    // same step for input that does not come from a screen).
    std::vector<ViewRecord*> order;
    CollectNavigable(0, &order);
    if (order.empty())
        return;
    const auto count = ptrdiff_t(order.size());
    auto it = std::find_if(order.begin(), order.end(),
                           [&](const ViewRecord* record) { return record->State().id == fFocus; });
    ptrdiff_t next;
    if (it == order.end())
        next = backward ? count - 1 : 0;
    else
        next = ((it - order.begin()) + (backward ? count - 1 : 1)) % count;
    ViewRecord* target = order[size_t(next)];
    fFocus = target->State().id;
    fFocusDirty = false;
    target->TakeFocus();
    target->UserFocused();
}

void FltkWindow::NoteUserFocus(uint64_t id)
{
    fFocus = id;
    fPostedFocus.push_back(id);
    while (fPostedFocus.size() > kMaxExpectedFrames)
        fPostedFocus.pop_front();
}

bool FltkWindow::IsFocusEcho(uint64_t id)
{
    auto it = std::find(fPostedFocus.begin(), fPostedFocus.end(), id);
    if (it == fPostedFocus.end()) {
        fPostedFocus.clear();
        return false;
    }
    fPostedFocus.erase(fPostedFocus.begin(), it + 1);
    return true;
}

int FltkWindow::DispatchEvent(int event, Fl_Window* window)
{
    // Keys that belong to the window, whatever widget has the focus: FLTK would offer Tab to
    // the focused widget first and then walk its groups, whose navigation ends in a group of
    // one child, so the window moves the focus in the model's order instead. Windows of FLTK's own (an open pop-up
    // menu) are left alone.
    auto* shell = dynamic_cast<Shell*>(window);
    // A window that is not zoomable takes back a zoom that its window manager made anyway.
    if (shell != nullptr && (shell->Owner()->fState.flags & kNotZoomable) &&
        WindowZoomedByManager(shell))
        UnzoomWindow(shell);
    if (shell != nullptr && event == FL_KEYBOARD) {
        const int key = Fl::event_key();
        const int modifiers = Fl::event_state() & (FL_CTRL | FL_ALT | FL_META);
        if ((key == FL_Tab || key == kIsoLeftTab) && modifiers == 0) {
            shell->Owner()->Navigate((Fl::event_state() & FL_SHIFT) != 0 || key == kIsoLeftTab);
            return 1;
        }
        if ((key == 'w' || key == 'W') && modifiers == FL_CTRL) {
            shell->Owner()->CloseRequested();
            return 1;
        }
        const std::string shortcut = ShortcutName(key, Fl::event_state());
        if (!shortcut.empty() && shell->Owner()->TakesShortcut(shortcut)) {
            shell->Owner()->ShortcutPressed(shortcut);
            return 1;
        }
    }
    return Fl::handle_(event, window);
}

bool FltkWindow::TakesShortcut(const std::string& name) const
{
    if (std::find(fState.shortcuts.begin(), fState.shortcuts.end(), name) == fState.shortcuts.end())
        return false;
    if (name != "Enter")
        return true;
    // Enter alone is the window's only in a one-line field, where it has no meaning of its
    // own: a list, a button or a text view keeps it.
    // The focused view is the innermost one whose widget holds the focused widget.
    Fl_Widget* focus = Fl::focus();
    const ViewRecord* focused = nullptr;
    for (const auto& [id, record] : fViews) {
        Fl_Widget* widget = record->Widget();
        if (focus == nullptr || widget == nullptr || !focus->inside(widget))
            continue;
        if (focused == nullptr || widget->inside(focused->Widget()))
            focused = record.get();
    }
    return focused != nullptr && focused->State().kind == ViewKind::kTextControl;
}

void FltkWindow::ShortcutPressed(const std::string& name)
{
    InputEvent event;
    event.type = InputEvent::kShortcut;
    event.text = name;
    Post(std::move(event));
}

void FltkWindow::CloseRequested()
{
    InputEvent event;
    event.type = InputEvent::kClose;
    Post(std::move(event));
}

void FltkWindow::Post(InputEvent event)
{
    event.window = fToken;
    // A full queue or a window that has just gone drops the input, as a busy desktop would.
    (void)PostInput(event);
}

}  // namespace zyl::fltk
