/*
 * Builds the Send window and runs its cycle: compose a message, send it, show the reply. The
 * SendPanel constructor puts a SendView in the window, and attaching that view creates the box,
 * menus, buttons and transcript. The buttons target the view, so their messages arrive in its
 * MessageReceived, which adds a row, removes one or sends. The list of rows, the window's height
 * and the box's height change together, 30 per row. Sending reads the marked command and the rows
 * into a fresh message, writes its dump to the transcript, and only then waits for the target's
 * reply.
 */
#include "SendPanel.h"

#include <string>

#include "MessageBuilder.h"
#include "PropDump.h"
#include "RequestTimeout.h"
#include "Transcript.h"
#include "ValueParsers.h"
#include "interface/Box.h"
#include "interface/Button.h"
#include "interface/Menu.h"
#include "interface/MenuField.h"
#include "interface/MenuItem.h"
#include "interface/PopUpMenu.h"
#include "interface/ScrollView.h"
#include "interface/TextControl.h"
#include "interface/TextView.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"

namespace zyl::vantrel {

using zyl::Box;
using zyl::Button;
using zyl::Menu;
using zyl::MenuField;
using zyl::MenuItem;
using zyl::Message;
using zyl::Messenger;
using zyl::PopUpMenu;
using zyl::Rect;
using zyl::ScrollView;
using zyl::status_t;
using zyl::TextControl;
using zyl::TextView;
using zyl::View;

namespace {

// Each row makes the window, and the box, this much higher.
constexpr float kRowStep = 30;

// Light grey, the colour of the content view and of every row.
constexpr zyl::Color kPanelGrey{200, 200, 200, 255};

// The commands of the command menu, in menu order; the first is marked at start.
constexpr uint32_t kCommands[] = {
    zyl::kGetProperty,     zyl::kSetProperty,     zyl::kCreateProperty,     zyl::kDeleteProperty,
    zyl::kCountProperties, zyl::kExecuteProperty, zyl::kGetSupportedSuites,
};

// The specifier kinds of a row's pop-up, in menu order: direct, index, name, reverse index,
// range, reverse range, ID.
constexpr uint32_t kKinds[] = {
    zyl::kDirectSpecifier,       zyl::kIndexSpecifier, zyl::kNameSpecifier,
    zyl::kReverseIndexSpecifier, zyl::kRangeSpecifier, zyl::kReverseRangeSpecifier,
    zyl::kIdSpecifier,
};

// Inserts `text` at the end of the transcript, as plain text.
void AppendText(TextView* transcript, const std::string& text)
{
    // Inserting at the current length appends, so a caller that wants a fresh transcript has to
    // delete the old text first, as DoSendMessage does.
    transcript->Insert(transcript->TextLength(), text.c_str(), static_cast<int32_t>(text.size()));
}

// The what code of a menu's marked item, or 0 with none marked.
uint32_t MarkedCommand(const Menu* menu)
{
    // SendView's command menu is null until the view is attached; a null menu reads like one
    // without a mark.
    const MenuItem* marked = menu ? menu->FindMarked() : nullptr;
    return marked ? marked->Command() : 0;
}

}  // namespace

// --- SpecView ---------------------------------------------------------------------------

SpecView::SpecView(Rect frame) : View(frame, "SpecView", zyl::kFollowNone, zyl::kWillDraw)
{
    SetViewColor(kPanelGrey);
    SetLowColor(kPanelGrey);

    // The three controls share one line with gaps of 5: property from 0 to 120, kind from 125 to
    // 255, value from 260 to 380, inside a row 390 wide. They are only created here; until
    // AttachedToWindow adds them they have no parent, which is what the destructor tests.
    const Rect b = Bounds();
    fPropertyField =
        new TextControl(Rect(b.left, b.top + 2, b.left + 120, b.bottom), "Text2", "", "", nullptr,
                        zyl::kFollowLeftTop, zyl::kWillDraw | zyl::kNavigable);
    fPropertyField->SetDivider(0);

    fValueField =
        new TextControl(Rect(b.left + 260, b.top + 2, b.left + 380, b.bottom), "Text1", "", "",
                        nullptr, zyl::kFollowLeftTop, zyl::kWillDraw | zyl::kNavigable);
    fValueField->SetDivider(0);

    PopUpMenu* popUp = new PopUpMenu("PopUp", true, true, zyl::kItemsInColumn);
    popUp->SetFont(zyl::kPlainFont, zyl::kFontAll);
    // The kind is stored as the code of the item's message, so Kind() reads it back from the
    // marked item and needs no table from menu position to kind.
    for (uint32_t kind : kKinds)
        popUp->AddItem(new MenuItem(GetSpecName(kind).c_str(), new Message(kind)));
    popUp->ItemAt(0)->SetMarked(true);

    fKindField = new MenuField(Rect(b.left + 125, b.top, b.left + 255, b.top + 15), "MenuField", "",
                               popUp, zyl::kFollowLeftTop, zyl::kWillDraw | zyl::kNavigable);
    fKindField->SetDivider(0);
}

SpecView::~SpecView()
{
    // Controls that were added are children and go with the View part; the others are ours.
    for (View* control : {static_cast<View*>(fPropertyField), static_cast<View*>(fValueField),
                          static_cast<View*>(fKindField)}) {
        // This body runs before the View part deletes its children, so deleting a control that has
        // a parent here would risk freeing it twice.
        if (control->Parent() == nullptr)
            delete control;
    }
}

void SpecView::MessageReceived(Message* msg)
{
    View::MessageReceived(msg);
}

void SpecView::AttachedToWindow()
{
    AddChild(fPropertyField);
    AddChild(fValueField);
    fPropertyField->MakeFocus(true);
    AddChild(fKindField);
    // Choosing a kind comes here and goes to the base handling: it only marks the item.
    fKindField->Menu()->SetTargetForItems(this);
}

uint32_t SpecView::Kind() const
{
    return MarkedCommand(fKindField->Menu());
}

// --- SendView ---------------------------------------------------------------------------

SendView::SendView(Rect frame) : View(frame, "SendView", zyl::kFollowAll, zyl::kWillDraw) {}

SendView::~SendView()
{
    // The rows are children of the box and go with the view tree; the list only points.
    fRows.clear();
    delete fMessenger;
}

void SendView::SetMessenger(Messenger* messenger)
{
    // Storing the pointer already held must not delete it, or the view would keep a dangling
    // target. Null is accepted too: DoSendMessage then skips the send.
    if (messenger != fMessenger)
        delete fMessenger;
    fMessenger = messenger;
}

View* SendView::FindInWindow(const char* name) const
{
    if (zyl::Window* window = Window())
        return window->FindView(name);
    return FindView(name);
}

void SendView::ResizeBox(View* box) const
{
    // These are the margins of the frame AttachedToWindow gives the box, so the two places must
    // change together. With bounds of 430 by 300 the box is 400 by 50; once a row has made the
    // view 330 high, it is 400 by 80. Only the size is set; the top left corner stays.
    const Rect b = Bounds();
    box->ResizeTo((b.right - 15) - (b.left + 15), (b.bottom - 220) - (b.top + 30));
}

void SendView::AttachedToWindow()
{
    SetViewColor(kPanelGrey);
    SetLowColor(kPanelGrey);
    const Rect b = Bounds();

    Box* box = new Box(Rect(b.left + 15, b.top + 30, b.right - 15, b.bottom - 220), "Box",
                       zyl::kFollowLeftTop,
                       zyl::kWillDraw | zyl::kNavigableJump | zyl::kFrameEvents, zyl::kFancyBorder);
    box->SetLabel("Specifiers");
    AddChild(box);
    SetUpButtons(box);

    fCommandMenu = new Menu("MessageTypeMenu", zyl::kItemsInColumn);
    for (uint32_t command : kCommands)
        fCommandMenu->AddItem(new MenuItem(GetCommandName(command).c_str(), new Message(command)));
    // With the first command marked, BuildMessage finds a code even if the user never opens the
    // menu.
    fCommandMenu->ItemAt(0)->SetMarked(true);
    fCommandMenu->SetLabelFromMarked(true);

    MenuField* field = new MenuField(Rect(b.left + 15, b.top + 5, b.left + 215, b.top + 20),
                                     "MenuField", "Message Type:", fCommandMenu,
                                     zyl::kFollowLeftTop, zyl::kWillDraw | zyl::kNavigable);
    field->SetDivider(75);
    AddChild(field);

    // The button sits between the box, whose bottom starts at 80, and the transcript, which starts
    // at 120. It follows the bottom edge and so keeps this place when rows make the window higher,
    // while the box follows the top and is resized by ResizeBox.
    Button* send = new Button(Rect(b.right - 85, b.top + 87, b.right - 25, b.top + 107), "send",
                              "Send", new Message(zyl::kSendMsg), zyl::kFollowRightBottom,
                              zyl::kWillDraw | zyl::kNavigable);
    AddChild(send);
    send->SetTarget(this);

    const Rect textFrame(b.left + 15, b.top + 120, b.right - 30, b.bottom - 10);
    // The text rectangle is in the text view's own coordinates, hence the move to (0, 0). In the
    // starting window the frame is 385 by 170, which gives (2, 2, 385, 170).
    Rect textRect = textFrame.OffsetToCopy(0, 0);
    textRect.left += 2;
    textRect.top += 2;
    fTranscript = new TextView(textFrame, "textview", textRect, zyl::kFollowAll, zyl::kWillDraw);
    // This keeps the user from typing; DoSendMessage still changes the text from code.
    fTranscript->MakeEditable(false);

    ScrollView* scroller = new ScrollView("scroller", fTranscript, zyl::kFollowLeftRightBottom, 0,
                                          false, true, zyl::kFancyBorder);
    AddChild(scroller);
}

void SendView::SetUpButtons(Box* box)
{
    if (box == nullptr)
        return;
    // Called at attach and again after a row is added. The Remove button stands for the pair here:
    // when it is found, both buttons exist and only the enabled state is updated.
    View* remove = FindInWindow("remove");
    if (remove == nullptr) {
        const Rect b = box->Bounds();
        // In the starting box of 400 by 50, Add gets (5, 20, 45, 40) and Remove (55, 20, 110, 40).
        // Both follow the box's bottom edge, which frees the space above them for rows as the box
        // grows.
        Rect addFrame = b.InsetByCopy(5, 10);
        addFrame.top = addFrame.bottom - 20;
        addFrame.right = addFrame.left + 40;
        Button* add = new Button(addFrame, "add", "Add", new Message(zyl::kAddSpecMsg),
                                 zyl::kFollowRightBottom, zyl::kWillDraw | zyl::kNavigable);
        add->SetTarget(this);
        box->AddChild(add);

        Rect removeFrame = addFrame.OffsetByCopy(50, 0);
        removeFrame.right = removeFrame.left + 55;
        Button* removeButton =
            new Button(removeFrame, "remove", "Remove", new Message(zyl::kRemoveSpecMsg),
                       zyl::kFollowRightBottom, zyl::kWillDraw | zyl::kNavigable);
        removeButton->SetEnabled(false);
        removeButton->SetTarget(this);
        box->AddChild(removeButton);
        remove = removeButton;
    }
    if (auto* control = dynamic_cast<zyl::Control*>(remove))
        control->SetEnabled(!fRows.empty());
}

void SendView::AddSpecView()
{
    View* box = FindView("Box");
    if (box == nullptr)
        return;
    SpecView* last = fRows.empty() ? nullptr : fRows.back();

    // The window has to grow first: this view follows its size, and ResizeBox measures this view.
    // In the other order the box would stay one row behind.
    if (zyl::Window* window = Window())
        window->ResizeBy(0, kRowStep);
    ResizeBox(box);

    Rect frame;
    if (last != nullptr) {
        frame = last->Frame().OffsetByCopy(0, kRowStep);
    } else {
        // The first row starts 15 below the box's top and is 20 high; a later one copies the frame
        // of the row above, 30 lower. Three rows therefore have their tops at 15, 45 and 75.
        frame = box->Bounds().InsetByCopy(5, 5);
        frame.top += 10;
        frame.bottom = frame.top + 20;
    }
    SpecView* row = new SpecView(frame);
    fRows.push_back(row);
    box->AddChild(row);

    // The new row must be in the list by now, because SetUpButtons enables Remove only when the
    // list is not empty.
    SetUpButtons(dynamic_cast<Box*>(box));
}

void SendView::RemoveSpecView()
{
    // A remove request without rows must change nothing, or the window would shrink below its
    // starting height.
    if (fRows.empty())
        return;
    View* box = FindView("Box");
    SpecView* last = fRows.back();
    if (box == nullptr || last == nullptr)
        return;

    if (zyl::Window* window = Window())
        window->ResizeBy(0, -kRowStep);
    ResizeBox(box);

    // The row leaves the list and the box before it is deleted, so neither keeps a dangling
    // pointer. Once out of the box it has no other owner, hence the explicit delete.
    fRows.pop_back();
    box->RemoveChild(last);
    delete last;

    if (fRows.empty()) {
        if (auto* remove = dynamic_cast<zyl::Control*>(FindInWindow("remove")))
            remove->SetEnabled(false);
    }
}

void SendView::MessageReceived(Message* msg)
{
    switch (msg->what) {
    case zyl::kAddSpecMsg:
        AddSpecView();
        break;
    case zyl::kRemoveSpecMsg:
        RemoveSpecView();
        break;
    case zyl::kSendMsg:
        DoSendMessage();
        break;
    default:
        View::MessageReceived(msg);
        break;
    }
}

// --- Building and sending ----------------------------------------------------------------

status_t SendView::GetTCInt32(const TextControl* control, int32_t* value) const
{
    // The three readers differ only in the parser they call. A missing control gives the same
    // status as text that does not parse, so BuildMessage treats both as a bad row.
    if (control == nullptr)
        return zyl::kErrBadValue;
    return ParseInt32Text(control->Text(), value);
}

status_t SendView::GetTCInt32Range(const TextControl* control, int32_t* index, int32_t* range) const
{
    if (control == nullptr)
        return zyl::kErrBadValue;
    return ParseInt32RangeText(control->Text(), index, range);
}

status_t SendView::GetTCUint32(const TextControl* control, uint32_t* value) const
{
    if (control == nullptr)
        return zyl::kErrBadValue;
    return ParseUint32Text(control->Text(), value);
}

status_t SendView::BuildMessage(Message* msg, std::string* badRowLine) const
{
    if (msg == nullptr)
        return zyl::kErrBadValue;
    msg->what = MarkedCommand(fCommandMenu);

    // Bottom row first: the top row's specifier ends on top of the stack and is resolved first.
    for (auto it = fRows.rbegin(); it != fRows.rend(); ++it) {
        // For rows A, B and C from top to bottom, the specifiers go in as C, B, A.
        const SpecView* row = *it;
        const uint32_t kind = row->Kind();
        const TextControl* valueField = row->ValueField();

        RowValue value;
        // The text is kept as the name whatever the kind; the numeric members are filled only for
        // the kinds that read a number.
        value.name = valueField->Text();
        status_t status = zyl::kOk;
        switch (kind) {
        case zyl::kIndexSpecifier:
        case zyl::kReverseIndexSpecifier:
            status = GetTCInt32(valueField, &value.index);
            break;
        case zyl::kRangeSpecifier:
        case zyl::kReverseRangeSpecifier:
            status = GetTCInt32Range(valueField, &value.index, &value.range);
            break;
        case zyl::kIdSpecifier:
            status = GetTCUint32(valueField, &value.id);
            break;
        default:
            break;  // direct and name read no number
        }
        // Stopping here leaves the rows below this one in the message, so a caller has to discard
        // it on any status but kOk. DoSendMessage keeps its message local for that.
        if (status != zyl::kOk) {
            ReportBadRowValue(kind, valueField->Text());
            if (badRowLine != nullptr)
                *badRowLine = BadRowValueLine(kind, valueField->Text());
            return status;
        }
        // The pop-up always has a kind marked; a row without one ends the building as a bad
        // row does, without a line.
        if (status = AddSpecifierFor(msg, kind, row->PropertyField()->Text(), value);
            status != zyl::kOk)
            return status;
    }
    return zyl::kOk;
}

void SendView::DoSendMessage()
{
    Message msg;
    Message reply;
    std::string badRow;
    if (BuildMessage(&msg, &badRow) != zyl::kOk) {
        // The rows below a bad one alone would aim the message at another object: it is not
        // sent, and the transcript says why in one line.
        if (fTranscript != nullptr) {
            // An empty badRow tells the two failures apart: BuildMessage fills it only for a value
            // that does not parse.
            fTranscript->Delete(0, fTranscript->TextLength());
            AppendText(fTranscript, badRow.empty() ? "Message not sent: a row has no kind\n"
                                                   : NotSentLine(badRow));
        }
        return;
    }

    // The transcript matters for display only; without one the message is still sent.
    if (fTranscript != nullptr) {
        fTranscript->Delete(0, fTranscript->TextLength());
        AppendText(fTranscript, SentPart(msg));
    }
    // The sent part is on screen while this thread waits for the reply.
    if (zyl::Window* window = Window())
        window->Flush();

    // A missing messenger is handled like a failed send. In both cases nothing is appended, so the
    // transcript keeps the sent part alone.
    const status_t status =
        fMessenger != nullptr
            ? fMessenger->SendMessage(msg, &reply, kRequestTimeoutUs, kRequestTimeoutUs)
            : zyl::kErrNoInit;
    if (status != zyl::kOk || fTranscript == nullptr)
        return;
    AppendText(fTranscript, ReplyPart(reply));
}

// --- SendPanel --------------------------------------------------------------------------

SendPanel::SendPanel(Messenger* messenger)
    : zyl::Window(kPanelRect, "Send", zyl::kTitledWindow, zyl::kNotZoomable | zyl::kNotResizable,
                  zyl::kCurrentWorkspace)
{
    // The view gets the messenger before it is added, so ownership is settled before
    // AttachedToWindow builds the controls.
    SendView* view = new SendView(Bounds());
    view->SetMessenger(messenger);
    AddChild(view);
}

SendPanel::~SendPanel() = default;

void SendPanel::MessageReceived(Message* msg)
{
    // The Add, Remove and Send messages do not depend on this path, because SendView is set as the
    // buttons' target.
    zyl::Window::MessageReceived(msg);
}

}  // namespace zyl::vantrel
