// A small scriptable application for the toolkit's integration tests: two windows, nested
// views, a text view in a scroll view, an outline list, a menu field, a text control and
// buttons. It writes "ready" once its windows are shown and runs until asked to quit.
#include <cstdio>

#include "interface/Box.h"
#include "interface/Button.h"
#include "interface/MenuField.h"
#include "interface/MenuItem.h"
#include "interface/OutlineListView.h"
#include "interface/PopUpMenu.h"
#include "interface/ScrollView.h"
#include "interface/TextControl.h"
#include "interface/TextView.h"
#include "interface/Window.h"
#include "messaging/Application.h"
#include "messaging/Message.h"

using namespace zyl;

namespace {

// Builds the window completely but does not show it; main does that. Children are placed in their
// parent's coordinates, so the group at (10, 10) is measured from the root view and not from the
// screen.
Window* MakeMainWindow()
{
    auto* window =
        new Window(Rect(50, 60, 450, 360), "Main", kTitledWindow, kNotZoomable | kNotResizable);
    auto* root = new View(window->Bounds(), "Root", kFollowAll, kWillDraw);
    window->AddChild(root);

    auto* group = new Box(Rect(10, 10, 390, 60), "Group");
    group->SetLabel("Actions");
    root->AddChild(group);
    group->AddChild(new Button(Rect(5, 20, 65, 40), "ok", "OK", new Message(FourCC("okay")),
                               kFollowRightBottom));
    auto* cancel = new Button(Rect(75, 20, 135, 40), "cancel", "Cancel",
                              new Message(FourCC("cncl")), kFollowRightBottom);
    // Leaves the group with one enabled and one disabled button, so both states can be read.
    cancel->SetEnabled(false);
    group->AddChild(cancel);

    root->AddChild(new TextControl(Rect(10, 70, 200, 90), "name", "Name:", "initial", nullptr));

    auto* menu = new PopUpMenu("Kinds");
    menu->AddItem(new MenuItem("alpha", new Message(FourCC("alph"))));
    menu->AddItem(new MenuItem("beta", new Message(FourCC("beta"))));
    menu->AddItem(new MenuItem("gamma", new Message(FourCC("gamm"))));
    // The item must have been added before ItemAt can return it; index 0 is alpha.
    menu->ItemAt(0)->SetMarked(true);
    auto* field = new MenuField(Rect(210, 70, 390, 85), "kind", "Kind:", menu);
    field->SetDivider(40);
    root->AddChild(field);

    auto* notes =
        new TextView(Rect(10, 100, 200, 290), "notes", Rect(2, 2, 188, 188), kFollowAll, kWillDraw);
    notes->SetText("first line\nsecond line");
    notes->MakeEditable(false);
    // The text view is handed to the scroll view as its target and is not added to root itself.
    // Views below root are therefore found as "scroller" first, then "notes".
    root->AddChild(
        new ScrollView("scroller", notes, kFollowLeftRightBottom, 0, false, true, kFancyBorder));

    // Order and level together form the tree: apple and pear fall under fruit, saw under tools.
    auto* outline = new OutlineListView(Rect(220, 100, 390, 290), "outline");
    outline->AddItem(new StringItem("fruit", 0, false));
    outline->AddItem(new StringItem("apple", 1, false));
    outline->AddItem(new StringItem("pear", 1, false));
    outline->AddItem(new StringItem("tools", 0, true));
    outline->AddItem(new StringItem("saw", 1, false));
    outline->Select(2);
    root->AddChild(outline);
    return window;
}

// Two views sit directly in this window, unlike the main window with its single root.
Window* MakeSecondWindow()
{
    auto* window = new Window(Rect(500, 60, 700, 160), "Second", kTitledWindow, kNotZoomable);
    window->AddChild(new View(window->Bounds(), "Only", kFollowAll, kWillDraw));
    window->AddChild(new View(Rect(0, 0, 10, 10), "Corner", kFollowRightBottom, 0));
    return window;
}

}  // namespace

int main()
{
    // Created before any window and alive until main returns, so the windows have an application
    // for their whole life.
    Application app("application/x-vnd.Zyl-Tarn.InterfaceTestApp");
    if (app.InitCheck() != kOk) {
        std::fprintf(stderr, "cannot start the application\n");
        return 1;
    }
    MakeMainWindow()->Show();
    MakeSecondWindow()->Show();
    std::printf("ready\n");
    // Output to a pipe is buffered in blocks, so without the flush a test waiting for "ready"
    // would see nothing while Run keeps the process going.
    std::fflush(stdout);
    // It only refuses a loop that already runs.
    (void)app.Run();
    return 0;
}
