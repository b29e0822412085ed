// The Send window: one scripting message at a time is composed from a command menu and a stack
// of specifier rows, sent to one target and shown, with its reply, in a read-only transcript.
//
// SendPanel is the window, SendView its only (content) view, SpecView one specifier row.
//
// Threading: the constructors and AttachedToWindow run in the creating thread (the browser
// window's, in ScriptView::Invoke) before the window is shown. From the first Show on, every
// member runs in the Send window's own thread, one message at a time; the synchronous send of
// DoSendMessage blocks that thread alone, so the browser and other Send windows go on. Send
// windows share nothing with one another.
//
// Ownership: the window owns its views; the "Specifiers" box owns the rows, which the SendView
// only lists; menus own their items and the items their messages; buttons own their messages.
// The SendView owns the target's Messenger from SetMessenger on and deletes it with itself,
// so a closed Send window leaves nothing behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interface/View.h"
#include "interface/Window.h"
#include "messaging/Codes.h"
#include "support/Rect.h"

namespace zyl {
class Box;
class Menu;
class MenuField;
class Message;
class Messenger;
class TextControl;
class TextView;
}  // namespace zyl

namespace zyl::vantrel {

// Every Send window opens here, in screen coordinates: a content area 430 wide and 300 high.
inline constexpr zyl::Rect kPanelRect(120, 100, 550, 400);

// One specifier row: property field "Text2", kind field "MenuField" with the pop-up "PopUp",
// value field "Text1", from left to right. The constructor makes the controls; AttachedToWindow
// adds them, and from then on the row owns them as its children.
class SpecView : public zyl::View {
public:
    // `frame` is in the box's coordinates; AddSpecView gives every row bounds (0, 0, 390, 20).
    explicit SpecView(zyl::Rect frame);
    // Deletes any control that was never added; added ones go with the View part.
    ~SpecView() override;

    void MessageReceived(zyl::Message* msg) override;
    // Adds the property and value fields, gives the property field the focus, adds the kind
    // field and aims the pop-up's items at this row.
    void AttachedToWindow() override;

    zyl::MenuField* KindField() const { return fKindField; }
    zyl::TextControl* PropertyField() const { return fPropertyField; }
    zyl::TextControl* ValueField() const { return fValueField; }
    // The specifier kind of the pop-up's marked item (1 to 7), or 0 with none marked.
    uint32_t Kind() const;

private:
    zyl::MenuField* fKindField;
    zyl::TextControl* fPropertyField;
    zyl::TextControl* fValueField;
};

// The content view of a Send window: the "Specifiers" box with the Add and Remove buttons and
// the rows, the command menu field, the Send button and the transcript in its scroll view.
class SendView : public zyl::View {
public:
    // Follows all four sides of the window; its children are made in AttachedToWindow.
    explicit SendView(zyl::Rect frame);
    // Deletes the messenger; the rows and the other children go with the View part.
    ~SendView() override;

    // Dispatches 'addm' to AddSpecView, 'remm' to RemoveSpecView and 'send' to DoSendMessage;
    // anything else goes to the View base handling.
    void MessageReceived(zyl::Message* msg) override;
    // Builds every child of the view; runs once, when the view is added to its window.
    void AttachedToWindow() override;

    // Stores the target (heap-made, owned from then on); a messenger stored before is deleted.
    void SetMessenger(zyl::Messenger* messenger);
    // Creates the Add and Remove buttons in `box` if the window has no "remove" view yet, then
    // enables Remove exactly when at least one row exists.
    void SetUpButtons(zyl::Box* box);

    // Appends one row: the window grows by 30, the box by the same, the row goes below the last.
    void AddSpecView();
    // Removes the last row: the window and the box shrink by 30; without rows Remove is disabled.
    void RemoveSpecView();

    // Builds the message, replaces the transcript by the dump of what is sent and, when the
    // synchronous send succeeds, appends the dump of the reply. A message that cannot be built
    // is not sent: the transcript holds one line instead, "Message not sent: " and why.
    void DoSendMessage();
    // Sets msg->what from the command menu and adds one specifier per row, bottom row first.
    // A value text that does not parse prints the kind's "can't build msg: " line on standard
    // output (and stores it in `badRowLine` when given), ends the building there and returns
    // kErrBadValue; what was added before stays, but the message must not be sent.
    zyl::status_t BuildMessage(zyl::Message* msg, std::string* badRowLine = nullptr) const;

    // The text parsers of the value field: 0 and the value, or zyl::kErrBadValue (0x80000005)
    // with the out-parameters untouched.
    zyl::status_t GetTCInt32Range(const zyl::TextControl* control, int32_t* index,
                                  int32_t* range) const;
    zyl::status_t GetTCUint32(const zyl::TextControl* control, uint32_t* value) const;
    zyl::status_t GetTCInt32(const zyl::TextControl* control, int32_t* value) const;

    // Read access for the window's own code and for tests.
    const std::vector<SpecView*>& Rows() const { return fRows; }
    zyl::Menu* CommandMenu() const { return fCommandMenu; }
    zyl::Messenger* Target() const { return fMessenger; }
    zyl::TextView* Transcript() const { return fTranscript; }

private:
    // A view of that name anywhere in the window (in this view's tree when not in one).
    zyl::View* FindInWindow(const char* name) const;
    // Sets the box's size from this view's bounds: 30 below its top, 220 above its bottom.
    void ResizeBox(zyl::View* box) const;

    std::vector<SpecView*> fRows;          // top to bottom; the box owns them
    zyl::Menu* fCommandMenu = nullptr;     // owned by its menu field
    zyl::Messenger* fMessenger = nullptr;  // owned
    zyl::TextView* fTranscript = nullptr;  // owned by its scroll view
};

// The Send window: titled "Send", at kPanelRect, neither zoomable nor resizable by the user.
// It is built, not shown, by its constructor; closing it closes this window alone.
class SendPanel : public zyl::Window {
public:
    // `messenger` is heap-made and owned by the window's SendView from here on.
    explicit SendPanel(zyl::Messenger* messenger);
    ~SendPanel() override;

    // Hands every message to the window's base handling.
    void MessageReceived(zyl::Message* msg) override;
};

}  // namespace zyl::vantrel
