/*
 * Builds the demo's two windows and carries user actions out and state changes in, as messages.
 * Clicks and invoked entries reach the application object, either from a button targeted at it or
 * through ToApp. Its answers come back to MessageReceived as kBeepsChanged, kNotesChanged and
 * kLogLine, so a click and a script update the views by the same path. The colour choice is the
 * exception: the main window handles it by itself. In the notes window, Fill rebuilds the list and
 * records the note count that both the next Fill and a delete rely on.
 */
#include "DemoWindows.h"

#include <iterator>
#include <utility>

#include "DemoProtocol.h"
#include "interface/Box.h"
#include "interface/Button.h"
#include "interface/ListItem.h"
#include "interface/MenuField.h"
#include "interface/MenuItem.h"
#include "interface/OutlineListView.h"
#include "interface/PopUpMenu.h"
#include "interface/ScrollView.h"
#include "interface/TextControl.h"
#include "interface/TextView.h"
#include "interface/View.h"
#include "messaging/Application.h"
#include "messaging/Message.h"

namespace zyl::demo {

namespace {

constexpr Color kPanelGrey{216, 216, 216, 255};

struct Colour {
    const char* name;
    Color color;
};
// The position in this table is the "index" carried by kColourChosen, so the menu, the swatch and
// the log all depend on the same order.
constexpr Colour kColours[] = {
    {"Red", {220, 40, 40, 255}},
    {"Green", {40, 170, 60, 255}},
    {"Blue", {40, 70, 220, 255}},
};

// Posts to the application object without waiting.
void ToApp(Message&& msg)
{
    // With no current application the message is dropped, and the caller is not told.
    if (Application* app = Application::Current())
        // A flooded application loses the user's action, as the bounded queue means.
        (void)app->PostMessage(std::move(msg));
}

std::string BeepsLabel(int32_t count)
{
    return "Beeps: " + std::to_string(count);
}

// The outline list of the notes window: invoking an entry tells the main window's log.
class NoteList : public OutlineListView {
public:
    NoteList(Rect frame) : OutlineListView(frame, "NoteList", kSingleSelectionList, kFollowAll) {}

    // Returns kErrBadIndex and posts nothing when there is no entry at the selection. Headers are
    // entries too, so invoking the first one logs "Opened: Notes".
    status_t Invoke(Message*) override
    {
        const int32_t selected = CurrentSelection();
        ListItem* item = ItemAt(selected);
        if (item == nullptr)
            return kErrBadIndex;
        Message line(kLogLine);
        // Fixed names in fresh messages cannot fail.
        (void)line.AddString("text", std::string("Opened: ") + item->Text());
        ToApp(std::move(line));
        return kOk;
    }
};

}  // namespace

MainWindow::MainWindow() : Window(Rect(40, 40, 440, 360), kMainTitle, kTitledWindow, kNotZoomable)
{
    Application* app = Application::Current();
    auto* main = new View(Bounds(), "Main", kFollowAll, kWillDraw);
    main->SetViewColor(kPanelGrey);
    main->SetLowColor(kPanelGrey);
    AddChild(main);

    fCounter = new Box(Rect(10, 8, 390, 62), "Counter");
    fCounter->SetLabel(BeepsLabel(0).c_str());
    main->AddChild(fCounter);
    auto* beep = new Button(Rect(10, 22, 90, 46), "Beep", "Beep", new Message(kBeep));
    // "Beep" and "Reset" bypass this window: the counter belongs to the application, and the label
    // changes when kBeepsChanged comes back.
    beep->SetTarget(app);
    fCounter->AddChild(beep);
    auto* reset = new Button(Rect(100, 22, 180, 46), "Reset", "Reset", new Message(kResetBeeps));
    reset->SetTarget(app);
    fCounter->AddChild(reset);
    auto* louder = new Button(Rect(190, 22, 270, 46), "Louder", "Louder", new Message(kBeep));
    louder->SetEnabled(false);
    fCounter->AddChild(louder);

    auto* name = new TextControl(Rect(10, 72, 260, 92), "Name", "Name:", "", nullptr);
    name->SetDivider(55);
    main->AddChild(name);

    auto* colours = new PopUpMenu("Colours");
    for (size_t i = 0; i < std::size(kColours); ++i) {
        auto* pick = new Message(kColourChosen);
        // A fixed name in a fresh message cannot fail.
        (void)pick->AddInt32("index", int32_t(i));
        colours->AddItem(new MenuItem(kColours[i].name, pick));
    }
    // The mark and the swatch's first colour below both take entry 0, so menu and swatch agree
    // before the user has chosen anything.
    colours->ItemAt(0)->SetMarked(true);
    auto* field = new MenuField(Rect(10, 100, 260, 120), "Colour", "Colour:", colours);
    field->SetDivider(55);
    main->AddChild(field);

    fSwatch = new View(Rect(270, 72, 390, 120), "Swatch", kFollowLeftTop, kWillDraw);
    fSwatch->SetViewColor(kColours[0].color);
    main->AddChild(fSwatch);

    Rect logFrame(11, 131, 375, 309);
    // The text rectangle is in the view's own coordinates, so the frame is first moved to the
    // origin: (11, 131, 375, 309) becomes (0, 0, 364, 178), and the inset leaves (2, 2, 362, 176).
    fLog = new TextView(logFrame, "Log", logFrame.OffsetToCopy(0, 0).InsetByCopy(2, 2), kFollowAll,
                        kWillDraw);
    fLog->MakeEditable(false);
    fLog->SetText("Demo started\n");
    main->AddChild(new ScrollView("scroller", fLog, kFollowAll, 0, false, true, kFancyBorder));
}

void MainWindow::AppendLog(const std::string& line)
{
    fLog->Insert((line + "\n").c_str());
}

void MainWindow::MessageReceived(Message* msg)
{
    switch (msg->what) {
    case kBeepsChanged: {
        int32_t count = 0;
        // Sent by the application with its count; none reads as 0.
        (void)msg->FindInt32("count", &count);
        fCounter->SetLabel(BeepsLabel(count).c_str());
        // A count of 0 is logged as a reset, whoever caused it. Any other count is logged as it
        // stands: 3 gives the label "Beeps: 3" and the line "Beep 3".
        AppendLog(count == 0 ? std::string("Beeps reset") : "Beep " + std::to_string(count));
        return;
    }
    case kLogLine: {
        std::string text;
        if (msg->FindString("text", &text) == kOk)
            AppendLog(text);
        return;
    }
    case kColourChosen: {
        int32_t index = -1;
        // The index comes from a message, so it is checked before it is used on the table. The
        // test for negatives must come before the cast to size_t. Index 1 paints green and logs
        // "Colour: Green"; 3 is ignored.
        if (msg->FindInt32("index", &index) == kOk && index >= 0 &&
            size_t(index) < std::size(kColours)) {
            fSwatch->SetViewColor(kColours[index].color);
            AppendLog(std::string("Colour: ") + kColours[index].name);
        }
        return;
    }
    default:
        Window::MessageReceived(msg);
    }
}

bool MainWindow::QuitRequested()
{
    // Only posts the request and does not wait, so the window agrees to close while the
    // application handles the request in its own thread.
    ToApp(Message(kQuitRequested));
    return true;
}

NotesWindow::NotesWindow(const std::vector<std::string>& notes)
    : Window(Rect(460, 40, 720, 360), kNotesTitle, kTitledWindow, kNotZoomable | kNotResizable)
{
    auto* back = new View(Bounds(), "Notes", kFollowAll, kWillDraw);
    back->SetViewColor(kPanelGrey);
    back->SetLowColor(kPanelGrey);
    AddChild(back);

    fList = new NoteList(Rect(10, 10, 250, 230));
    back->AddChild(fList);
    fText = new TextControl(Rect(10, 240, 250, 260), "NoteText", "", "", nullptr);
    fText->SetDivider(0);
    back->AddChild(fText);
    // Neither button is given a target here: their messages come to this window, which adds the
    // text or the selected index before it posts to the application.
    back->AddChild(new Button(Rect(10, 272, 80, 296), "Add", "Add", new Message(kAddPressed)));
    back->AddChild(
        new Button(Rect(90, 272, 160, 296), "Delete", "Delete", new Message(kDeletePressed)));
    // Must come after fList is set. On this first call the list is empty, so "Notes" starts
    // expanded and "Colours" collapsed.
    Fill(notes);
}

// Replaces the whole list. With two notes the entries are added as 0 "Notes", 1 and 2 the notes, 3
// "Colours", and 4 to 6 the colours.
void NotesWindow::Fill(const std::vector<std::string>& notes)
{
    // The entries are made anew; the headers keep whether the user had them expanded.
    bool notesOpen = true;
    bool coloursOpen = false;
    if (fList->CountItems() > 0) {
        notesOpen = fList->ItemAt(0)->IsExpanded();
        // fNoteCount still describes the old list here, which is why this lookup comes before the
        // list is emptied.
        if (ListItem* colours = fList->ItemAt(fNoteCount + 1))
            coloursOpen = colours->IsExpanded();
    }
    fList->MakeEmpty();
    fList->AddItem(new StringItem("Notes", 0, notesOpen));
    for (const std::string& note : notes)
        fList->AddItem(new StringItem(note.c_str(), 1, false));
    fList->AddItem(new StringItem("Colours", 0, coloursOpen));
    for (const Colour& colour : kColours)
        fList->AddItem(new StringItem(colour.name, 1, false));
    // Set last, since the header lookup above needs the previous count.
    fNoteCount = int32_t(notes.size());
}

void NotesWindow::MessageReceived(Message* msg)
{
    switch (msg->what) {
    case kNotesChanged: {
        std::vector<std::string> notes;
        std::string note;
        // The first index without a value ends the loop, so the message needs no separate count;
        // one with no "note" at all empties the list.
        for (int32_t i = 0; msg->FindString("note", i, &note) == kOk; ++i)
            notes.push_back(note);
        Fill(notes);
        return;
    }
    case kAddPressed: {
        Message add(kAddNote);
        // Fixed names in fresh messages cannot fail.
        (void)add.AddString("text", fText->Text());
        // The list is not touched here: the new entry appears when the application answers with
        // kNotesChanged.
        ToApp(std::move(add));
        fText->SetText("");
        return;
    }
    case kDeletePressed: {
        // Only the entries under "Notes" are notes: the first note is entry 1.
        const int32_t selected = fList->CurrentSelection();
        // The application counts notes from 0, so entry 3 is posted as index 2. Headers and
        // colours fall outside the range and are ignored.
        if (selected >= 1 && selected <= fNoteCount) {
            Message remove(kDeleteNote);
            // As above.
            (void)remove.AddInt32("index", selected - 1);
            ToApp(std::move(remove));
        }
        return;
    }
    default:
        Window::MessageReceived(msg);
    }
}

}  // namespace zyl::demo
