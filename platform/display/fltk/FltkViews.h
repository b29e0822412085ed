// The FLTK widgets that show the views of one window. Each view of the model gets one
// ViewRecord, which owns the FLTK widget(s) made for the view's kind and keeps the state last
// applied, so that an update changes only what differs. FLTK's own layout is off: every widget
// is placed at the view's frame converted to window coordinates (FLTK places the children of
// a group relative to the window, not to the group), and every group has no resizable().
//
// User actions on a widget become InputEvents posted to the window (FltkWindow::Post); the
// widget itself is corrected only by the next state the model sends.
//
// Threading: display thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "interface/Display.h"

class Fl_Group;
class Fl_Widget;

namespace zyl::fltk {

class FltkWindow;

class ViewRecord {
public:
    // Makes the widget(s) for `state` and adds them to `group` (the window or the group of the
    // nearest ancestor that holds children). `parent` is the parent view's state, or null for a
    // top-level view.
    static std::unique_ptr<ViewRecord> Make(FltkWindow* window, const ViewState& state,
                                            const ViewState* parent, Fl_Group* group);
    virtual ~ViewRecord();
    ViewRecord(const ViewRecord&) = delete;
    ViewRecord& operator=(const ViewRecord&) = delete;

    // Brings the widgets to `state`. False when the change cannot be made in place (another
    // kind of widget is needed): the caller makes the record anew.
    bool Update(const ViewState& state, const ViewState* parent);
    const ViewState& State() const { return fState; }
    // The widget that stands for the view in its group.
    Fl_Widget* Widget() const { return fWidget; }
    // Where the view's children go, or null for views whose widget holds no children.
    virtual Fl_Group* ChildGroup() const { return nullptr; }
    // Gives the keyboard focus to the widget that takes typing.
    virtual void TakeFocus();
    // Takes the widget out of its group and deletes it (FLTK children included).
    void DestroyWidget();
    // The user gave the widget the keyboard focus (a click, Tab): tells the model.
    void UserFocused();

protected:
    ViewRecord(FltkWindow* window, const ViewState& state);
    // Kind-specific work: called with the new state and the one applied before (null the
    // first time). Geometry, visibility and colours are done by Update already.
    virtual void UpdateKind(const ViewState& state, const ViewState* old,
                            const ViewState* parent) = 0;
    // False if `state` needs another kind of widget than this record made.
    virtual bool Accepts(const ViewState& state) const { return state.kind == fState.kind; }
    // Places the widget(s) on the given window rectangle, in pixels.
    virtual void Place(int x, int y, int w, int h);
    // The rectangle the widget takes in the window: the view's window frame, grown over the
    // scroll bars when the view is the target of a scroll view (the widget draws those bars).
    virtual Rect WidgetRect(const ViewState& state, const ViewState* parent) const;
    // Posts a user action on this view to the window.
    void PostInput(InputEvent::Type type, int32_t index = -1, bool flag = false,
                   const std::string& text = std::string());
    // Makes the parent group redraw this widget's area (for widgets without an opaque box).
    void RedrawBehind();

    void SetWidget(Fl_Widget* widget) { fWidget = widget; }
    FltkWindow* Owner() const { return fWindow; }
    bool ApplyingModel() const;

private:
    FltkWindow* fWindow;
    Fl_Widget* fWidget = nullptr;
    ViewState fState;
    bool fApplied = false;
};

}  // namespace zyl::fltk
