// One window of the model on the screen: an FLTK top-level window and a ViewRecord per view.
// It applies the window's batches in order and turns what the user does to the window itself
// (the close box, a move or resize by a window manager) into input for the model.
//
// Threading: display thread only; made, changed and destroyed by FltkDisplay.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "interface/Display.h"

class Fl_Group;
class Fl_Window;

namespace zyl::fltk {

class FltkDisplay;
class ViewRecord;

class FltkWindow {
public:
    FltkWindow(FltkDisplay* display, uint64_t token);
    // Deletes the FLTK window with every widget in it.
    ~FltkWindow();
    FltkWindow(const FltkWindow&) = delete;
    FltkWindow& operator=(const FltkWindow&) = delete;

    // Applies one batch (without its create and destroy steps, which FltkDisplay does).
    void Apply(DisplayBatch& batch);

    uint64_t Token() const { return fToken; }
    FltkDisplay* Display() const { return fDisplay; }
    // True while a batch is being applied: widget callbacks that FLTK runs for changes made
    // from the model must not come back as input.
    bool ApplyingModel() const { return fApplying; }
    // Posts a user action to the window's looper (fills in the window's token).
    void Post(InputEvent event);

    // The window manager (or the server) moved or resized the window to (x, y, w, h).
    void Configured(int x, int y, int w, int h);
    // The close box was used (or Ctrl+W pressed).
    void CloseRequested();
    // True when the model's window takes the shortcut key `name` (WindowState::shortcuts).
    bool TakesShortcut(const std::string& name) const;
    // One of those keys was pressed: it goes to the model as input.
    void ShortcutPressed(const std::string& name);
    // Tab (or Shift+Tab, `backward`): the focus goes to the next view in the model's
    // navigation order (Window::NavigationOrder) at once.
    void Navigate(bool backward);
    // The user gave view `id` the focus (a click, or Navigate).
    void NoteUserFocus(uint64_t id);
    // FLTK's event dispatch (Fl::event_dispatch): the keys that act on a whole window, Tab,
    // Shift+Tab and Ctrl+W, become input for its model; everything else goes on to FLTK.
    static int DispatchEvent(int event, Fl_Window* window);

private:
    class Shell;

    // A rectangle the model asked for; configure notices that report it are not user input.
    static constexpr size_t kMaxExpectedFrames = 16;
    // X's keysym for Shift+Tab, in case FLTK passes it on unchanged.
    static constexpr int kIsoLeftTab = 0xfe20;  // a few in flight; older ones are stale

    // The smallest content area a user may give a resizable window: room for a title and a
    // row or two of a list.
    static constexpr int kMinUserWidth = 60;
    static constexpr int kMinUserHeight = 40;

    void ApplyState(const WindowState& state);
    void ApplySizeRange();
    void ApplyView(const ViewState& state);
    void DestroyView(uint64_t id);
    void UpdateShown();
    void ApplyFocus();
    void CollectNavigable(uint64_t parent, std::vector<ViewRecord*>* out) const;
    // True if a focus on `id` from the model answers one the user gave (those up to it are
    // dropped); false, and the list forgotten, for a focus the model chose itself.
    bool IsFocusEcho(uint64_t id);
    Fl_Group* GroupFor(uint64_t parent) const;
    const ViewState* StateOf(uint64_t id) const;
    void ExpectFrame(const Rect& frame);
    // True if `frame` is the model's echo of a frame posted as input (those up to it are
    // dropped); false, and the list forgotten, for a frame the model chose itself.
    bool IsFrameEcho(const Rect& frame);

    FltkDisplay* fDisplay;
    uint64_t fToken;
    std::unique_ptr<Shell> fShell;
    std::map<uint64_t, std::unique_ptr<ViewRecord>> fViews;
    WindowState fState;
    bool fHaveState = false;
    bool fApplying = false;
    bool fShowing = false;  // the model wants the window on screen
    uint64_t fFocus = 0;    // the view holding the focus in the model
    bool fFocusDirty = false;
    std::deque<Rect> fExpectedFrames;
    std::deque<Rect> fPostedFrames;     // frames posted as input, not yet echoed by the model
    std::deque<uint64_t> fPostedFocus;  // views the user focused, not yet echoed by the model
};

}  // namespace zyl::fltk
