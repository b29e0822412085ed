// A window: a looper with a thread of its own, a frame on the screen and a tree of views.
// The first Show starts its thread and message loop; closing it (the close box posts '_QRQ';
// QuitRequested says yes) destroys its views and its picture on the display, ends its thread
// and frees the window. Its title is its Looper name, so the application finds it by title.
//
// Threading (the whole contract is in Display.h): before the first Show the window is built
// and changed by the creating thread; from then on only its own thread changes it, in answer
// to the messages it receives (input from the display arrives as messages too). After each
// message the window sends what changed to the display.
//
// Ownership: the window owns its top-level views. It must be created with new; it deletes
// itself when it quits. It registers with Application::Current() (AddWindow) when built and
// removes itself when it goes.
//
// Scripting suite "suite/vnd.Zyl-window": "Title" (PGET, PSET), "Frame" (PGET, 'RECT' in
// screen coordinates), "Hidden" (PGET), "View" (PCNT; index, reverse index and name pass on
// to that top-level view), "Messenger".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "interface/InterfaceDefs.h"
#include "messaging/Looper.h"
#include "messaging/ScriptSuite.h"
#include "support/Rect.h"

namespace zyl {

class Display;
class View;

class Window : public Scripted<Window, Looper> {
public:
    // `frame` is the content area in screen coordinates.
    Window(Rect frame, const char* title, WindowKind kind, uint32_t flags,
           uint32_t workspace = kCurrentWorkspace);
    // Deletes the views, removes the window from the display and from the application.
    ~Window() override;

    // The first Show puts the window on screen and starts its thread; later ones unhide it.
    // Once the window runs, Show and Hide called from another thread are posted to it.
    // Hide before the first Show does nothing (the window is not on screen yet).
    void Show();
    void Hide();
    // True before the first Show and while hidden.
    bool IsHidden() const;

    // The content area in screen coordinates, and the same at (0, 0).
    Rect Frame() const { return fFrame; }
    Rect Bounds() const { return Rect(0, 0, fFrame.Width(), fFrame.Height()); }
    // Resizes from code whatever the flags say; top-level views follow their resizing modes.
    void ResizeBy(float dx, float dy);
    void ResizeTo(float width, float height);
    void MoveTo(float x, float y);
    void MoveBy(float dx, float dy);

    void SetTitle(const char* title);
    // The shortcut keys this window takes (names as in WindowState::shortcuts); each press
    // arrives as an input message of type InputEvent::kShortcut, for a subclass to handle.
    void SetShortcuts(std::vector<std::string> shortcuts);
    std::string Title() const { return Name(); }
    WindowKind Kind() const { return fKind; }
    uint32_t Flags() const { return fFlags; }
    uint32_t Workspace() const { return fWorkspace; }

    // Adds a top-level view (owned from then on); AttachedToWindow runs for its subtree at once.
    bool AddChild(View* child);
    bool RemoveChild(View* child);
    int32_t CountChildren() const { return int32_t(fChildren.size()); }
    View* ChildAt(int32_t index) const;
    // The first view of that name anywhere in the window, depth-first; nullptr if none.
    View* FindView(const char* name) const;
    // The view that has the keyboard focus, or nullptr.
    View* CurrentFocus() const { return fFocus; }
    // The views that keyboard navigation (Tab) visits, in its order: depth-first through the
    // view tree, each view's children in reading order (ReadingOrder, interface/Navigation.h),
    // taking every shown view that is navigable (kNavigable; text views always, since they
    // are read and scrolled from the keyboard) and, for controls, enabled. The FLTK display
    // walks its copy of the tree the same way, so that the screen can move the focus at once.
    std::vector<View*> NavigationOrder() const;
    // Moves the focus to the next view of NavigationOrder (the previous one when `backward`),
    // wrapping around at either end; from no focus, to the first (or last). No effect when no
    // view is navigable.
    void NavigateFocus(bool backward);

    // Sends what changed since the last batch to the display now, instead of after the current
    // message (useful before a long blocking call). Nothing is sent before the first Show.
    void Flush();

    // True: the window closes (the default).
    bool QuitRequested() override;
    void DispatchMessage(Message* msg, Handler* target) override;

private:
    friend class View;

    // The window suite: the table its scripting methods read.
    static const ScriptSuite<Window>& Suite();
    // The outline suite (messaging/Outline.h), answered from the view tree.
    static const ScriptSuite<Window>& OutlineSuite();
    friend class Scripted<Window, Looper>;

    void HandleInput(const Message& msg);
    void ViewDirty();
    void SetFocus(View* view);
    void SetHidden(bool hidden);
    void SendState(bool create);
    void ChildrenFollow(float dw, float dh);

    Rect fFrame;
    WindowKind fKind;
    uint32_t fFlags;
    uint32_t fWorkspace;
    std::shared_ptr<Display> fDisplay;
    std::vector<View*> fChildren;
    View* fFocus = nullptr;
    bool fShown = false;  // Show has run once: the display knows the window
    bool fHidden = true;
    bool fStateDirty = true;           // frame, title or hidden changed since the last batch
    bool fViewsDirty = true;           // some view changed since the last batch
    bool fClosing = false;             // in the destructor: views go without batches
    std::vector<uint64_t> fDestroyed;  // displayed views removed since the last batch
    std::vector<std::string> fShortcuts;
};

}  // namespace zyl
