// The display: the part that puts the toolkit's model on a screen. A backend implements one
// small interface, Display: it is handed batches of model changes and posts the user's input
// back to the windows as messages. Two backends exist: headless (draws nothing; for tests and
// for programs run without a screen) and FLTK (real X11 windows).
//
// Threading contract (it holds for the whole toolkit):
// - A window's model (its frame, title, view tree and every view's state) is changed by one
//   thread only: the window's own thread once the window has been shown, and before that the
//   thread that builds the window. Nobody else touches it. A window thread never waits for the
//   display, and the display never waits for a window thread.
// - The model reaches the screen as batches: after each message it dispatches (and on Show and
//   Window::Flush) a window sends one DisplayBatch with whatever changed to Display::Apply, in
//   its own thread. Batches of one window arrive in the order they were sent. Apply must return
//   quickly (a short lock at most): the backend copies what it needs and applies it in its own
//   display thread. A window that is blocked (say, 2 s in a synchronous send) sends nothing and
//   keeps its last picture on screen; the other windows go on.
// - Input from the screen (a click, typing, a menu choice, a selection or invocation in a list,
//   the close box, a user move or resize) is never applied to the model by the display. The
//   backend calls PostInput, which posts a message to the window's queue without blocking; the
//   window handles it in its own thread and changes its model, which comes back as a batch.
// - Identifiers: a window and each of its views are named by their handler tokens, which are
//   unique in the process and never reused. A backend may keep them; input naming a window or
//   view that has gone is dropped (kErrGone).
//
// Lifetime: the display starts at the first Window construction (StartDisplay) and is stopped
// by the application's cleanup, after every window has gone: Stop destroys whatever is left
// on screen and ends the backend's thread, so no thread, descriptor or connection stays.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "interface/InterfaceDefs.h"
#include "messaging/Codes.h"
#include "support/Rect.h"

namespace zyl {

// What a view is, so that a backend knows which widget to make for it.
enum class ViewKind : uint32_t {
    kPlain,        // a view that only fills its frame with its view colour
    kBox,          // label, border
    kButton,       // label, enabled
    kMenuField,    // label, divider, menuItems, marked, enabled
    kTextControl,  // label, divider, text, enabled
    kTextView,     // text, editable, textRect
    kScrollView,   // border, horizontalBar, verticalBar; its one child is the scrolled view
    kListView,     // items (levels shown flat), selection
    kOutlineList,  // items with levels and expanded state, selection
    kColumnList,   // an outline list whose items' texts are cells under `columns`
    kSplitView,    // divider (the first pane's extent), stacked; its children are the panes
};

// One column of a column list: its heading and its width (the last column takes the rest).
struct DisplayColumn {
    std::string title;
    float width = 0;
    bool operator==(const DisplayColumn&) const = default;
};

// One entry of a list view as shown.
struct DisplayListItem {
    std::string text;
    uint32_t level = 0;       // outline level, 0 at the top
    bool expanded = false;    // its sub-items are shown (outline lists)
    bool visible = true;      // every super-item is expanded (always true in plain lists)
    bool expandable = false;  // column lists: shows an expander before its sub-items are there
    bool operator==(const DisplayListItem&) const = default;
};

// The full state of one view as the screen should show it. Only the members that belong to
// the view's kind mean anything; the others keep their defaults.
struct ViewState {
    uint64_t id = 0;      // the view's handler token
    uint64_t parent = 0;  // the parent view's token; 0 for a top-level view of the window
    ViewKind kind = ViewKind::kPlain;
    std::string name;
    Rect frame;           // in the parent's coordinates, as the model keeps it
    Rect windowFrame;     // the same rectangle in the window's content coordinates
    bool hidden = false;  // hidden itself
    bool visible = true;  // neither it nor any ancestor is hidden
    uint32_t flags = 0;   // ViewFlags
    uint32_t resizingMode = kFollowLeftTop;
    Color viewColor{255, 255, 255, 255};
    Color lowColor{255, 255, 255, 255};
    bool focused = false;  // holds the window's keyboard focus

    std::string label;     // box, button, menu field, text control
    bool enabled = true;   // button, menu field, text control
    float divider = 0;     // menu field, text control: x (in the view) where the field starts;
                           // split view: the first pane's width (height when stacked)
    bool stacked = false;  // split view: the panes are one above the other
    std::string text;      // text control, text view
    bool editable = true;  // text view (text controls are always editable)
    Rect textRect;         // text view: the text area in the view's coordinates
    BorderStyle border = kNoBorder;  // box, scroll view
    bool horizontalBar = false;      // scroll view
    bool verticalBar = false;        // scroll view
    float barWidth = 0;              // scroll view: the bars' width, inside its frame

    std::vector<std::string> menuItems;  // menu field: item labels, in order
    int32_t marked = -1;                 // menu field: index of the marked item, or -1
    std::vector<DisplayListItem> items;  // list views: every item, shown or not
    int32_t selection = -1;              // list views: index into items, or -1
    // Column lists: the columns; each item's text holds its cells separated by tabs.
    std::vector<DisplayColumn> columns;
    // Column lists: the cell open for editing in place (item `editItem`, column `editColumn`,
    // -1 when none) and the text it opened with.
    int32_t editItem = -1;
    int32_t editColumn = -1;
    std::string editText;

    bool operator==(const ViewState&) const = default;
};

struct WindowState {
    Rect frame;  // the content area in screen coordinates
    std::string title;
    WindowKind kind = kTitledWindow;
    uint32_t flags = 0;  // WindowFlags
    bool hidden = false;
    // The shortcut keys the window takes, by name ("F5", "Ctrl+F", "Ctrl+Shift+C", "Alt+P",
    // "Enter", "Ctrl+Enter"): each press becomes InputEvent::kShortcut instead of reaching a
    // widget. "Enter" alone is taken only while a text control (a one-line field) has the focus.
    std::vector<std::string> shortcuts;
    bool operator==(const WindowState&) const = default;
};

// One batch of changes to one window, applied in this order: the window is created (create),
// its state is applied (hasState), the views listed in `destroyed` are destroyed, the views of
// `views` are created (an id not seen before) or updated to the state given, and finally the
// window is destroyed (destroy). `destroyed` lists every destroyed view, descendants before
// their ancestors; `views` lists parents before their children. A view whose frame moved is
// sent again with all its descendants, so windowFrame is always current.
struct DisplayBatch {
    uint64_t window = 0;  // the window's handler token
    bool create = false;
    bool destroy = false;
    bool hasState = false;
    WindowState state;
    std::vector<uint64_t> destroyed;
    std::vector<ViewState> views;
};

class Display {
public:
    virtual ~Display() = default;
    // Applies one batch. Called in a window thread (or in the thread that shows a window for
    // the first time); returns quickly and never waits for the display thread to draw.
    // After Stop, batches are ignored.
    virtual void Apply(DisplayBatch&& batch) = 0;
    // Destroys every window left and ends the display thread; waits for it. Called once, in
    // the thread that destroys the application object.
    virtual void Stop() = 0;
    // "headless" or "fltk".
    virtual const char* Name() const = 0;
    // Puts `text` on the desktop's clipboard (and its primary selection), where other programs
    // paste it from. Any thread; returns at once. A display without a clipboard ignores it.
    virtual void SetClipboard(const std::string& text) { (void)text; }
    // Outlines `frame` (screen coordinates) on screen for `milliseconds`, over every window
    // and without taking the focus; a newer outline replaces the one shown. Any thread;
    // returns at once. A display without a screen ignores it.
    virtual void ShowOverlay(const Rect& frame, int32_t milliseconds)
    {
        (void)frame;
        (void)milliseconds;
    }
};

// The platform setting that chooses the display: "headless" picks the headless backend;
// anything else, or nothing, the FLTK one.
inline constexpr const char* kDisplayVariable = "ZYL_DISPLAY";
// The line printed to standard error when no display can be opened.
inline constexpr const char* kNoDisplayText =
    "zyl: cannot open the display; set DISPLAY, or ZYL_DISPLAY=headless for no display";

// The running display, started on first use (the first Window construction does that): the
// backend chosen by ZYL_DISPLAY. It registers Application::Current()->AddCleanup to stop it.
// If the FLTK display cannot be opened, prints kNoDisplayText and a newline to standard error
// and ends the process with status 1 at once. Thread-safe.
std::shared_ptr<Display> StartDisplay();
// The running display or nullptr; does not start one.
std::shared_ptr<Display> CurrentDisplay();

// The backend a program gets for the platform setting `choice` (the value of ZYL_DISPLAY, or
// nullptr): "headless" gives the headless display, anything else the FLTK one; kErrNoDisplay
// when that cannot be opened. Declared here, defined by the display library (zyl_display,
// platform/display) that every program showing windows links: this library names no backend,
// so the two link one way.
[[nodiscard]] status_t CreateDisplay(const char* choice, std::unique_ptr<Display>* display);

// The backends themselves, defined by the display library too. CreateFltkDisplay opens the X
// display and starts the display thread; kErrNoDisplay when the display cannot be opened
// (nothing is left running then).
std::unique_ptr<Display> CreateHeadlessDisplay();
[[nodiscard]] status_t CreateFltkDisplay(std::unique_ptr<Display>* display);

// Input from the screen. A backend fills one InputEvent per user action and calls PostInput.
struct InputEvent {
    enum Type : int32_t {
        kClick = 1,   // a button was clicked (view)
        kText,        // the text of a text control or editable text view is now `text` (view)
        kMenuChoice,  // item `index` of a menu field's menu was chosen (view)
        kSelect,      // item `index` of a list was selected; -1 deselects (view)
        kInvoke,      // item `index` of a list was double-clicked or Enter was pressed (view)
        kExpand,      // item `index` of an outline list was expanded (flag true) or collapsed
        kFocus,       // the view took the keyboard focus (view)
        kClose,       // the close box was clicked: the window is asked to quit
        kFrame,       // the user moved or resized the window: its content is now at `frame`
        kNavigate,    // Tab (flag false) or Shift+Tab (flag true): the focus moves on (window;
                      // input::Navigate. The FLTK display moves it itself and posts kFocus)
        kKeyText,     // printable `text` typed into a view that does not edit text (view)
        kShortcut,    // a shortcut key, named in `text` ("F5", "Ctrl+F", "Ctrl+Shift+C"), was
                      // pressed (window; the window's own subclass decides what it does)
        kDivider,     // a split view's divider was dragged or moved by a key: the first pane
                      // is to be `index` pixels wide (high when stacked) (view)
        kCellEdit,    // a column list's cell editor on item `index` was closed: with Enter
                      // (flag true), its text being `text`, or with Escape (flag false) (view)
        kLastType = kCellEdit,
    };
    Type type = kClick;
    uint64_t window = 0;  // the window's token
    uint64_t view = 0;    // the view's token, for the events that name a view
    int32_t index = -1;
    bool flag = false;
    std::string text;
    Rect frame;  // screen coordinates
};

// Posts the event as a message to the window's queue; never blocks. kErrGone when the window
// has gone, kErrWouldBlock when its queue is full (the input is dropped). Any thread.
[[nodiscard]] status_t PostInput(const InputEvent& event);

// The what code of the messages that PostInput posts; they carry "type" (int32), "view"
// (8 raw bytes of type kTokenType), "index" (int32), "flag" (bool), "text" and "frame".
constexpr uint32_t kInputMsg = FourCC("_INP");
constexpr type_code kTokenType = FourCC("TOKN");

}  // namespace zyl
