// A view: a rectangle of a window with a name, a resizing mode and children. Frames are in the
// parent's coordinates (the window's content area for a top-level view); bounds start at (0, 0).
// A view is a handler of its window's looper while it is in a window, so it receives messages
// and answers scripting requests ("InternalName", "Frame", "Hidden", "View", "Messenger").
//
// Ownership: a parent owns its children from AddChild on and deletes them with itself;
// RemoveChild hands ownership back to the caller. Threading: see Display.h; every member is
// called in the window's thread once the window is shown.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "interface/InterfaceDefs.h"
#include "messaging/Handler.h"
#include "messaging/ScriptSuite.h"
#include "support/Rect.h"

namespace zyl {

class Window;
struct ViewState;

class View : public Scripted<View, Handler> {
public:
    View(Rect frame, const char* name, uint32_t resizingMode, uint32_t flags);
    // Deletes the children; a view still in a parent is removed from it first.
    ~View() override;

    // Adds `child` as the last child and takes ownership; if this view is in a window, the
    // child's subtree enters it and AttachedToWindow runs for each view entering, depth-first,
    // parent first. False (and nothing taken) for nullptr, this view or an ancestor of it, or a
    // view that already has a parent or window.
    bool AddChild(View* child);
    // Takes `child` out (ownership goes back to the caller); false if it is not a child.
    bool RemoveChild(View* child);
    // Removes this view from its parent (or its window); false if it had none.
    bool RemoveSelf();
    int32_t CountChildren() const { return int32_t(fChildren.size()); }
    View* ChildAt(int32_t index) const;
    View* Parent() const { return fParent; }
    class Window* Window() const { return fWindow; }
    // The token of the window the view is in, or 0. Any thread may read it (input helpers).
    uint64_t WindowToken() const { return fWindowToken.load(std::memory_order_acquire); }
    // The first view of that name among the descendants, depth-first; nullptr if none.
    View* FindView(const char* name) const;

    Rect Bounds() const { return Rect(0, 0, fFrame.Width(), fFrame.Height()); }
    Rect Frame() const { return fFrame; }
    // Sets the size; children follow by their resizing modes.
    void ResizeTo(float width, float height);
    void ResizeBy(float dw, float dh);
    void MoveTo(float x, float y);
    void MoveBy(float dx, float dy);
    // Converts a rectangle of this view's coordinates into its window's content coordinates.
    Rect ConvertToWindow(Rect rect) const;

    uint32_t ResizingMode() const { return fResizingMode; }
    void SetResizingMode(uint32_t mode);
    uint32_t Flags() const { return fFlags; }
    void SetFlags(uint32_t flags);

    void SetViewColor(Color color);
    Color ViewColor() const { return fViewColor; }
    void SetLowColor(Color color);
    Color LowColor() const { return fLowColor; }

    // Takes (or, with false, gives up) the window's keyboard focus. No effect outside a window.
    void MakeFocus(bool focus = true);
    bool IsFocus() const;

    void Hide();
    void Show();
    // True if this view or an ancestor is hidden, or it is in no window.
    bool IsHidden() const;

    // Hooks. AttachedToWindow runs when the view enters a window (shown or not);
    // DetachedFromWindow when it leaves it. FrameMoved and FrameResized run after a frame
    // change for views with kFrameEvents.
    virtual void AttachedToWindow();
    virtual void DetachedFromWindow();
    virtual void FrameMoved(Point newPosition);
    virtual void FrameResized(float width, float height);

    // "the view \"Box\"".
    std::string Describe() const override;

protected:
    // Tells the window that this view's state on screen changed; it is sent with the next batch.
    void Invalidate();
    // Fills what the display shows of this view. Derived classes call the base first, then
    // set their kind and their members.
    virtual void FillDisplayState(ViewState* state) const;

private:
    friend class Window;

    // The view suite: the table its scripting methods read.
    static const ScriptSuite<View>& Suite();
    // The outline suite (messaging/Outline.h), answered from the view tree.
    static const ScriptSuite<View>& OutlineSuite();
    friend class Scripted<View, Handler>;

    void Attach(class Window* window);
    void Detach(bool windowClosing);
    void ParentResized(float dw, float dh);
    void SetFrame(Rect frame);
    void MarkSubtreeDirty();
    void CollectStates(std::vector<ViewState>* states, bool all, Rect parentInWindow,
                       bool parentVisible);
    bool IsAncestorOf(const View* view) const;
    // ChildAt, FindView and the "View" specifier over a list of children: this view's or a
    // window's top-level views. PickChild pops the specifier of the child it picks; when none
    // is picked it replies the error, saying " in " `where`, and returns nullptr.
    static View* ChildIn(const std::vector<View*>& children, int32_t index);
    static View* FindIn(const std::vector<View*>& children, const char* name);
    static View* PickChild(const std::vector<View*>& children, Message* msg,
                           const Message& specifier, int32_t what, const std::string& where);

    Rect fFrame;
    uint32_t fResizingMode;
    uint32_t fFlags;
    Color fViewColor{255, 255, 255, 255};
    Color fLowColor{255, 255, 255, 255};
    bool fHidden = false;
    bool fDirty = true;       // to be sent with the next batch
    bool fDisplayed = false;  // created on the display
    View* fParent = nullptr;
    class Window* fWindow = nullptr;
    std::atomic<uint64_t> fWindowToken{0};
    std::vector<View*> fChildren;
};

}  // namespace zyl
