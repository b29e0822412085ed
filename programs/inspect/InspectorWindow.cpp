/*
 * Runs the Inspector window: an object tree, the selected object's properties, and a composer for
 * scripting requests. Requests to other applications run as Fetcher jobs that capture copies of a
 * pid and specifier rows, never tree nodes; each posts a message back, and its handler looks the
 * node up again by id, since it may have gone. Larger results wait in a pending map under a token.
 * Selection drives the rest: SelectionMoved fetches properties and fills the composer, and
 * ShowTree rebuilds the rows whose positions the handlers rely on. Counts of submitted and handled
 * jobs tell when a load has ended.
 */
#include "InspectorWindow.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "CommandLine.h"
#include "LayoutView.h"
#include "MessengerRequest.h"
#include "Probe.h"
#include "PropDump.h"
#include "RequestTimeout.h"
#include "ScreenFrame.h"
#include "SendArguments.h"
#include "interface/Box.h"
#include "interface/Button.h"
#include "interface/Clipboard.h"
#include "interface/ColumnListView.h"
#include "interface/Display.h"
#include "interface/Menu.h"
#include "interface/MenuField.h"
#include "interface/MenuItem.h"
#include "interface/ScreenOutline.h"
#include "interface/ScrollView.h"
#include "interface/SplitView.h"
#include "interface/TextControl.h"
#include "interface/TextView.h"
#include "messaging/Application.h"
#include "messaging/Message.h"
#include "messaging/Outline.h"

namespace zyl::vantrel {

using zyl::Message;
using zyl::Rect;

namespace {

// Messages between the workers, the views and the window.
constexpr uint32_t kFactsMsg = zyl::FourCC("Ifct");
// Answers of this kind are counted apart from the others in DispatchMessage, because they come
// from idle jobs that a load does not wait for.
constexpr uint32_t kDetailsMsg = zyl::FourCC("Idtl");
constexpr uint32_t kOutlineMsg = zyl::FourCC("Iout");
constexpr uint32_t kPropertiesMsg = zyl::FourCC("Iprp");
constexpr uint32_t kChangeMsg = zyl::FourCC("Ichg");
constexpr uint32_t kSentMsg = zyl::FourCC("Isnt");
constexpr uint32_t kShowTreeMsg = zyl::FourCC("Ishw");
constexpr uint32_t kSearchMsg = zyl::FourCC("Ifnd");
constexpr uint32_t kLoadAllMsg = zyl::FourCC("Ilda");
constexpr uint32_t kExpandMsg = zyl::FourCC("Iexp");
constexpr uint32_t kTreeInvokeMsg = zyl::FourCC("Iinv");
constexpr uint32_t kPropertyInvokeMsg = zyl::FourCC("Ipiv");
constexpr uint32_t kEditMsg = zyl::FourCC("Iedb");
constexpr uint32_t kEditedMsg = zyl::FourCC("Iedt");
constexpr uint32_t kRunMsg = zyl::FourCC("Irun");
constexpr uint32_t kSendButtonMsg = zyl::FourCC("Isnd");
constexpr uint32_t kCopyMsg = zyl::FourCC("Icpy");
constexpr uint32_t kCopyJsonMsg = zyl::FourCC("Icpj");
constexpr uint32_t kCommandMsg = zyl::FourCC("Icmd");
constexpr uint32_t kAimChoiceMsg = zyl::FourCC("Iaim");
constexpr uint32_t kAimResolvedMsg = zyl::FourCC("Iamr");

// The property table's column of values, where a value is edited in place.
constexpr int32_t kValueColumn = 1;

// The depth an outline request asks for when a whole subtree is wanted: the request's most.
constexpr int32_t kWholeSubtree = zyl::kMaxOutlineDepth;
// The unloaded nodes below the applications that one F3 starts from (what is below them
// follows as their answers come, bounded by the workers' queue, Fetcher::kMaxQueued).
constexpr size_t kSearchLoadBatch = 2000;
// The transcript keeps at most this much text; older exchanges go first.
constexpr size_t kMaxTranscript = 256 * 1024;

// "Enter" reaches the window from its one-line fields only: search and data.
const char* const kShortcuts[] = {"Enter",        "F5",     "F3",     "Ctrl+F",     "Ctrl+E",
                                  "Ctrl+1",       "Ctrl+2", "Ctrl+3", "Ctrl+Enter", "Ctrl+Shift+C",
                                  "Ctrl+Shift+J", "Ctrl+H", "Ctrl+M"};

// The two forms the composer aims its request in, in the order of its "Aim" menu.
enum AimForm : int32_t { kAimRows = 0, kAimMessenger = 1 };
// Indexed by AimForm: the menu is built in this order, and its marked index is compared with
// kAimMessenger.
const char* const kAimLabels[] = {"specifier rows", "messenger"};

// One entry of the "Command" menu. The menu is filled in the order of kCommands, so a marked index
// is also an index into that table; a new command needs only a new entry there.
struct CommandChoice {
    uint32_t code;
    const char* label;
};
constexpr CommandChoice kCommands[] = {
    {zyl::kGetProperty, "get"},           {zyl::kSetProperty, "set"},
    {zyl::kCountProperties, "count"},     {zyl::kExecuteProperty, "execute"},
    {zyl::kCreateProperty, "create"},     {zyl::kDeleteProperty, "delete"},
    {zyl::kGetSupportedSuites, "suites"},
};

// Carries a 64-bit value (a node id, a token or a time in microseconds) as raw bytes, to be read
// back by GetId.
void PutId(Message* msg, const char* name, uint64_t id)
{
    (void)msg->AddData(name, kInt64Type, &id, sizeof id);
}

// Gives 0 when the field is missing or has another size. Node ids start at 1, so Find(0) yields
// nothing and a damaged message is dropped by the handler's ordinary check for a node that has
// gone.
uint64_t GetId(const Message& msg, const char* name)
{
    const void* data = nullptr;
    ssize_t size = 0;
    uint64_t id = 0;
    if (msg.FindData(name, kInt64Type, 0, &data, &size) == zyl::kOk && size == sizeof id)
        std::memcpy(&id, data, sizeof id);
    return id;
}

int64_t GetUs(const Message& msg)
{
    return int64_t(GetId(msg, "us"));
}

// The result a worker's message names by its "result" token, taken out of `pending` (each
// comes back once); null when it is not there.
template <class Result>
std::shared_ptr<Result> TakePending(std::map<uint64_t, std::shared_ptr<Result>>* pending,
                                    const Message& msg)
{
    auto it = pending->find(GetId(msg, "result"));
    if (it == pending->end())
        return nullptr;
    std::shared_ptr<Result> held = std::move(it->second);
    pending->erase(it);
    return held;
}

// Takes edges rather than a size. In a pane too small for its contents the right edge can fall
// left of the left one; the size is then held at 1 instead of turning negative.
void Place(zyl::View* view, float left, float top, float right, float bottom)
{
    view->MoveTo(left, top);
    view->ResizeTo(std::max(1.0F, right - left), std::max(1.0F, bottom - top));
}

}  // namespace

// The results a worker fills for the window. The window keeps one of each request until its
// message comes back (by its token); the worker writes it before it posts the message, and
// the window reads it only after.
struct PropertyResult {
    // Serves twice: as the key in fPendingProperties, and to tell whether a newer fetch has been
    // started since.
    uint64_t generation = 0;
    NodeId node = 0;
    std::vector<PropertyRow> rows;
    std::string failure;
    bool hasFrame = false;
    Rect frame;
};

// The messenger the selected object's path resolves to, as a worker found it.
struct AimResult {
    uint64_t generation = 0;
    zyl::Messenger messenger;
    bool resolved = false;
    std::string failure;
};

// One request and its outcome, used both for the composer's sends and for setting or running a
// property. `reply` means something only while `status` is kOk.
struct ExchangeResult {
    uint64_t token = 0;
    Message sent;
    Message reply;
    zyl::status_t status = zyl::kOk;
    int64_t us = 0;
    std::string what;  // what was done, for the status line
};

InspectorWindow::InspectorWindow(const InspectStart& start)
    : zyl::Window(Rect(40, 40, 40 + kWidth, 40 + kHeight), "Inspector", zyl::kTitledWindow, 0),
      fStart(start)
{
    std::vector<std::string> shortcuts(std::begin(kShortcuts), std::end(kShortcuts));
    SetShortcuts(std::move(shortcuts));
    // The views, then the fetcher, then the watch: handling a list of applications shows rows in
    // the tree view and submits jobs, so both must exist by then.
    BuildViews();
    fFetcher = std::make_unique<Fetcher>(this);
    fWatch = std::make_unique<RegistryWatch>(this);
}

InspectorWindow::~InspectorWindow()
{
    // The workers post to this looper: they stop before anything else goes.
    fWatch.reset();
    fFetcher.reset();
}

bool InspectorWindow::QuitRequested()
{
    zyl::Application* app = zyl::Application::Current();
    if (app != nullptr)
        (void)app->PostMessage(zyl::kQuitRequested);  // the Inspector ends with its window
    return true;
}

// ---------------------------------------------------------------------------------------
// Views

void InspectorWindow::BuildViews()
{
    // Builds two split panes whose contents are positioned by the lambdas given to LayoutView, not
    // by the rectangles passed to the constructors, which are placeholders. The lambdas use member
    // pointers, so each member has to be set before its pane is first laid out.
    auto* split = new zyl::SplitView(Bounds(), "split", zyl::SplitView::kSideBySide, 0.5F);
    auto* right = new zyl::SplitView(Rect(0, 0, 100, 100), "right", zyl::SplitView::kStacked, 0.5F);

    fSearch =
        new zyl::TextControl(Rect(0, 0, 100, 20), "Find", "Find:", "", new Message(kSearchMsg));
    fSearch->SetDivider(34);
    fLoadAll =
        new zyl::Button(Rect(0, 0, 100, 20), "LoadAll", "Load all (F3)", new Message(kLoadAllMsg));
    fTreeView = new zyl::ColumnListView(Rect(0, 0, 100, 100), "Tree");
    fTreeView->SetColumns({{"Name", 250}, {"Kind", 100}, {"Children", 80}, {"Reply", 60}});
    fTreeView->SetExpansionMessage(new Message(kExpandMsg));
    fTreeView->SetInvocationMessage(new Message(kTreeInvokeMsg));
    fStatus = new zyl::Box(Rect(0, 0, 100, 20), "Status", zyl::kFollowNone,
                           zyl::kWillDraw | zyl::kFrameEvents, zyl::kPlainBorder);
    fStatus->SetLabel("Looking for applications…");

    auto* left = new LayoutView("TreePane", [this](float w, float h) {
        Place(fSearch, 6, 6, w - 110, 26);
        Place(fLoadAll, w - 104, 6, w - 6, 26);
        Place(fTreeView, 6, 32, w - 6, h - 30);
        Place(fStatus, 6, h - 26, w - 6, h - 6);
    });
    left->AddChild(fSearch);
    left->AddChild(fLoadAll);
    left->AddChild(fTreeView);
    left->AddChild(fStatus);

    fPropertiesTitle = new zyl::Box(Rect(0, 0, 100, 20), "PropertiesTitle", zyl::kFollowNone,
                                    zyl::kWillDraw | zyl::kFrameEvents, zyl::kNoBorder);
    fPropertiesTitle->SetLabel("Properties");
    fPropertyView = new zyl::ColumnListView(Rect(0, 0, 100, 100), "Properties");
    fPropertyView->SetColumns(
        {{"Property", 110}, {"Value", 200}, {"Commands", 110}, {"Kinds", 90}, {"Description", 0}});
    fPropertyView->SetInvocationMessage(new Message(kPropertyInvokeMsg));
    fPropertyView->SetEditColumn(kValueColumn);
    fPropertyView->SetEditMessage(new Message(kEditedMsg));
    fPropertyHint = new zyl::Box(Rect(0, 0, 100, 20), "PropertyHint", zyl::kFollowNone,
                                 zyl::kWillDraw | zyl::kFrameEvents, zyl::kNoBorder);
    fEdit = new zyl::Button(Rect(0, 0, 100, 20), "Edit", "Edit value", new Message(kEditMsg));
    // Off until PropertySelected finds a row that can be set; Run below works in the same way for
    // actions. MessageReceived reads these two states to decide what Enter on a property does.
    fEdit->SetEnabled(false);
    fRun = new zyl::Button(Rect(0, 0, 100, 20), "Run", "Run", new Message(kRunMsg));
    fRun->SetEnabled(false);
    auto* top = new LayoutView("PropertiesPane", [this](float w, float h) {
        Place(fPropertiesTitle, 0, 4, w - 6, 22);
        Place(fPropertyView, 0, 24, w - 6, h - 30);
        Place(fPropertyHint, 0, h - 24, w - 180, h - 4);
        Place(fEdit, w - 174, h - 24, w - 94, h - 4);
        Place(fRun, w - 88, h - 24, w - 6, h - 4);
    });
    top->AddChild(fPropertiesTitle);
    top->AddChild(fPropertyView);
    top->AddChild(fPropertyHint);
    top->AddChild(fEdit);
    top->AddChild(fRun);

    auto* menu = new zyl::Menu("CommandMenu");
    for (const CommandChoice& choice : kCommands)
        menu->AddItem(new zyl::MenuItem(choice.label, new Message(kCommandMsg)));
    menu->ItemAt(0)->SetMarked(true);
    menu->SetLabelFromMarked(true);
    fCommand = new zyl::MenuField(Rect(0, 0, 100, 20), "Command", "Command:", menu);
    fCommand->SetDivider(56);
    // Has no message of its own: Enter in this field arrives as a shortcut, and HandleShortcut
    // sends the request.
    fData = new zyl::TextControl(Rect(0, 0, 100, 20), "Data", "Data:", "", nullptr);
    fData->SetDivider(32);
    fSend = new zyl::Button(Rect(0, 0, 100, 20), "Send", "Send", new Message(kSendButtonMsg));
    fCopy = new zyl::Button(Rect(0, 0, 100, 20), "CopyCommand", "Copy as command",
                            new Message(kCopyMsg));
    fCopyJson =
        new zyl::Button(Rect(0, 0, 100, 20), "CopyJson", "Copy --json", new Message(kCopyJsonMsg));
    fRowsText = new zyl::TextView(Rect(0, 0, 100, 60), "Rows", Rect(2, 2, 98, 58));
    fTranscript = new zyl::TextView(Rect(0, 0, 100, 100), "Transcript", Rect(2, 2, 98, 98),
                                    zyl::kFollowAll, zyl::kWillDraw);
    fTranscript->MakeEditable(false);
    auto* aimMenu = new zyl::Menu("AimMenu");
    for (const char* label : kAimLabels)
        aimMenu->AddItem(new zyl::MenuItem(label, new Message(kAimChoiceMsg)));
    aimMenu->ItemAt(kAimRows)->SetMarked(true);
    aimMenu->SetLabelFromMarked(true);
    fAim = new zyl::MenuField(Rect(0, 0, 100, 20), "Aim", "Aim:", aimMenu);
    fAim->SetDivider(30);
    auto* scroller = new zyl::ScrollView("TranscriptScroller", fTranscript, zyl::kFollowNone, 0,
                                         false, true, zyl::kFancyBorder);
    auto* rowsLabel = new zyl::Box(Rect(0, 0, 100, 20), "RowsLabel", zyl::kFollowNone,
                                   zyl::kWillDraw | zyl::kFrameEvents, zyl::kNoBorder);
    fRowsLabel = rowsLabel;
    // The local pointers are captured by value, as the lambda outlives this function; that is also
    // why rowsLabel and the scroller are created above it.
    auto* bottom = new LayoutView("ComposerPane", [=, this](float w, float h) {
        Place(fCommand, 0, 4, 150, 24);
        // The minimum positions keep Send clear of Data in a narrow pane. At a width of 300, Data
        // ends at 228 and Send runs from 234 to 294; at 200, Data ends at 200 and Send runs from
        // 204 to 264, past the pane's edge rather than over the field.
        Place(fData, 156, 4, std::max(200.0F, w - 72), 24);
        Place(fSend, std::max(204.0F, w - 66), 4, std::max(264.0F, w - 6), 24);
        Place(fAim, 0, 28, std::clamp(w - 256, 100.0F, 220.0F), 46);
        Place(fCopy, std::max(10.0F, w - 250), 28, std::max(130.0F, w - 120), 46);
        Place(fCopyJson, std::max(134.0F, w - 116), 28, std::max(250.0F, w - 6), 46);
        Place(rowsLabel, 0, 50, w - 6, 66);
        Place(fRowsText, 0, 68, w - 6, 132);
        Place(scroller, 0, 138, w - 6, h - 6);
        // The text areas wrap to their own rectangles, which do not follow the view's size by
        // themselves and are set again at each layout.
        fRowsText->SetTextRect(Rect(2, 2, std::max(3.0F, w - 10), 62));
        fTranscript->SetTextRect(fTranscript->Bounds().InsetByCopy(2, 2));
    });
    for (zyl::View* view : std::initializer_list<zyl::View*>{
             fCommand, fData, fSend, fAim, fCopy, fCopyJson, rowsLabel, fRowsText, scroller})
        bottom->AddChild(view);

    fLeft = left;
    fTop = top;
    fBottom = bottom;
    (void)right->SetPanes(top, bottom);
    (void)split->SetPanes(left, right);
    AddChild(split);
    // The panes have been given their places in the splits by now, so this first layout works from
    // real sizes.
    left->Relayout();
    top->Relayout();
    bottom->Relayout();
    ShowAim();
    fTreeView->MakeFocus(true);
}

void InspectorWindow::Say(const std::string& text)
{
    fStatus->SetLabel(text.c_str());
}

void InspectorWindow::AppendTranscript(const std::string& text)
{
    std::string all = fTranscript->Text();
    all += text;
    // Cut by bytes from the front, so the oldest exchange that is left may begin in the middle.
    if (all.size() > kMaxTranscript)
        all.erase(0, all.size() - kMaxTranscript);
    fTranscript->SetText(all.c_str());
}

// ---------------------------------------------------------------------------------------
// Messages

bool InspectorWindow::Submit(Fetcher::Job job)
{
    // Counts a job only when the queue has taken it. Each job submitted here must post back one of
    // the message kinds that DispatchMessage counts in fHandled; a job that did not would leave
    // AnswersPending true and a load would never be reported as finished. Idle jobs go round this
    // function and have their own pair of counts.
    if (!fFetcher->Submit(std::move(job)))
        return false;
    ++fSubmitted;
    return true;
}

void InspectorWindow::DispatchMessage(Message* msg, zyl::Handler* target)
{
    // A step is all the window does for one message, the tree shown again and the batch for
    // the display included: input waits behind it.
    const auto start = std::chrono::steady_clock::now();
    Dispatch(msg, target);
    // Compared with fSubmitted only after the handler has run, so the jobs it started are already
    // included. If the one outstanding answer starts three more requests, the counts are 1 handled
    // of 4 submitted, and the load goes on.
    if (msg->what == kFactsMsg || msg->what == kOutlineMsg || msg->what == kPropertiesMsg ||
        msg->what == kChangeMsg || msg->what == kSentMsg || msg->what == kAimResolvedMsg)
        ++fHandled;
    if (msg->what == kDetailsMsg)
        ++fDetailsHandled;
    // A tree left unshown by the rate limit is caught up here, after whichever message comes next.
    // The last answer makes AnswersPending false, so the final state is shown without waiting for
    // the interval to pass.
    if (fShowDeferred &&
        (!AnswersPending() || std::chrono::steady_clock::now() - fLastShow >= kShowInterval))
        ShowTree();
    Flush();
    const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    fLongestDispatchUs = std::max(fLongestDispatchUs, us);
    // Also true at the end of the very step that started a load, when nothing needed asking.
    if (fLoadingAll && fHandled == fSubmitted)
        LoadFinished();
    if (fDetailsTimed && fDetailsHandled == fDetailsSubmitted)
        DetailsFinished();
    Flush();
}

// Many answers can ask for the tree to be shown before the window gets to it; the flag lets one
// message stand for all of them. It is cleared when that message arrives, so a change after that
// posts a new one.
void InspectorWindow::PostShowTree()
{
    if (fShowPosted)
        return;
    fShowPosted = true;
    (void)PostMessage(kShowTreeMsg);
}

void InspectorWindow::LoadFinished()
{
    fLoadingAll = false;
    // A search started this load. It is finished with a selection or a "not found" text, and the
    // timing report is left out so as not to overwrite that text.
    if (fFindPending) {
        fFindPending = false;
        FindFirst(false);  // the search's first match, now that everything is loaded
        return;
    }
    size_t nodes = 0;
    // Walks with a stack of its own, so that the depth of a tree read from another application
    // does not become depth of recursion here.
    std::vector<NodeId> stack = fTree.Applications();
    while (!stack.empty()) {
        const InspectNode* node = fTree.Find(stack.back());
        stack.pop_back();
        if (node == nullptr)
            continue;
        ++nodes;
        stack.insert(stack.end(), node->children.begin(), node->children.end());
    }
    const double ms = double(std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now() - fLoadStart)
                                 .count()) /
                      1000.0;
    char text[160];
    std::snprintf(text, sizeof text,
                  "Loaded %zu objects in %.1f ms; the window's longest step took %.1f ms", nodes,
                  ms, double(fLongestDispatchUs) / 1000.0);
    // Kept so that DetailsFinished can show the same sentence with its own time added at the end.
    fLoadText = text;
    Say(text);
    // The kinds and labels asked after the tree follow; their end is told too.
    fDetailsTimed = true;
    // No details are outstanding, so no later message would bring the check in DispatchMessage to
    // this point for them; the report is completed now.
    if (fDetailsHandled == fDetailsSubmitted)
        DetailsFinished();
}

void InspectorWindow::DetailsFinished()
{
    // Cleared first, so that details asked later, as other nodes come into view, do not bring the
    // report up again.
    fDetailsTimed = false;
    const double ms = double(std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now() - fLoadStart)
                                 .count()) /
                      1000.0;
    char text[160];
    std::snprintf(text, sizeof text, "; kinds and labels by %.1f ms (longest step %.1f ms)", ms,
                  double(fLongestDispatchUs) / 1000.0);
    Say(fLoadText + text);
}

bool InspectorWindow::AnswersPending() const
{
    return fSubmitted > fHandled || fDetailsSubmitted > fDetailsHandled;
}

void InspectorWindow::Dispatch(Message* msg, zyl::Handler* target)
{
    // A shortcut is taken here, before the focused view sees it, and goes no further.
    if (msg->what == zyl::kInputMsg) {
        int32_t type = 0;
        std::string text;
        if (msg->FindInt32("type", &type) == zyl::kOk && type == zyl::InputEvent::kShortcut &&
            msg->FindString("text", &text) == zyl::kOk) {
            HandleShortcut(text);
            Flush();
            return;
        }
    }
    // The two calls that follow run after every other message, answers from workers included; both
    // return at once when the selection is what it was.
    zyl::Window::DispatchMessage(msg, target);
    // The user (or a script) may have moved a selection: the lists take it themselves; what
    // it means here follows.
    SelectionMoved();
    PropertySelected();
    Flush();
}

void InspectorWindow::MessageReceived(Message* msg)
{
    switch (msg->what) {
    case kAppsChanged:
        AppsChanged(*msg);
        break;
    case kFactsMsg:
        FactsCame(*msg);
        break;
    case kDetailsMsg:
        DetailsCame(*msg);
        break;
    case kOutlineMsg:
        OutlineCame(*msg);
        break;
    case kPropertiesMsg:
        PropertiesCame(*msg);
        break;
    case kChangeMsg:
        ChangeCame(*msg);
        break;
    case kSentMsg:
        SendCame(*msg);
        break;
    case kAimChoiceMsg:
        // The menu has moved its mark by the time this message comes, so the marked item is the
        // user's choice.
        SetAimForm(fAim->Menu()->MarkedIndex() == kAimMessenger);
        break;
    case kAimResolvedMsg:
        AimResolved(*msg);
        break;
    case kShowTreeMsg:
        fShowPosted = false;
        // While answers pour in, the tree is shown again at most every kShowInterval.
        if (AnswersPending() && std::chrono::steady_clock::now() - fLastShow < kShowInterval)
            fShowDeferred = true;
        else
            ShowTree();
        break;
    case kSearchMsg:
        fFilter = fSearch->Text();
        ShowTree();
        break;
    case kLoadAllMsg:
        LoadEverything(0);
        break;
    case kExpandMsg: {
        int32_t row = -1;
        bool expanded = false;
        if (msg->FindInt32("index", &row) == zyl::kOk &&
            msg->FindBool("expanded", &expanded) == zyl::kOk)
            Expanded(row, expanded);
        break;
    }
    case kTreeInvokeMsg: {
        const InspectNode* node = fTree.Find(SelectedNode());
        if (node != nullptr) {
            // A node was found, so SelectedNode has already checked this row against fShown, and
            // the index is in range.
            const int32_t row = fTreeView->CurrentSelection();
            Expanded(row, !fShown[size_t(row)].expanded);
        }
        break;
    }
    case kPropertyInvokeMsg:
    case kEditMsg:
        // PropertySelected set the two buttons for the selected row. A property that can be both
        // set and run is edited, as Edit is asked first; running it then takes the Run button.
        if (fEdit->IsEnabled())
            EditValue();
        else if (fRun->IsEnabled())
            RunAction();
        break;
    case kEditedMsg:
        ValueEdited(*msg);
        break;
    case kRunMsg:
        RunAction();
        break;
    case kSendButtonMsg:
        Send();
        break;
    case kCopyMsg:
        CopyCommand(false);
        break;
    case kCopyJsonMsg:
        CopyCommand(true);
        break;
    case kCommandMsg:
        // From here a change of the selected property leaves the composer alone. Selecting another
        // object clears the flag in SelectionMoved.
        fComposerEdited = true;
        break;
    default:
        zyl::Window::MessageReceived(msg);
        break;
    }
}

void InspectorWindow::HandleShortcut(const std::string& name)
{
    if (name == "F5") {
        Refresh(SelectedNode());
    } else if (name == "F3") {
        LoadEverything(0);  // for the search: loaded, not expanded
    } else if (name == "Ctrl+F") {
        fSearch->MakeFocus(true);
    } else if (name == "Ctrl+E") {
        // Makes the nodes open as they load. With nothing selected, SelectedNode gives 0, which
        // LoadEverything takes as every application.
        fExpandDeep = true;
        LoadEverything(SelectedNode());
    } else if (name == "Ctrl+1") {
        fTreeView->MakeFocus(true);
    } else if (name == "Ctrl+2") {
        fPropertyView->MakeFocus(true);
    } else if (name == "Ctrl+3") {
        fRowsText->MakeFocus(true);
    } else if (name == "Ctrl+Enter") {
        Send();
    } else if (name == "Ctrl+Shift+C") {
        CopyCommand(false);
    } else if (name == "Ctrl+Shift+J") {
        CopyCommand(true);
    } else if (name == "Enter") {
        // The shortcut reaches the window without saying which field it was typed in, so the focus
        // decides.
        if (CurrentFocus() == fSearch)
            FindFirst(true);
        else if (CurrentFocus() == fData)
            Send();
    } else if (name == "Ctrl+H") {
        // Reads the properties again even though the object is unchanged; the object's frame is
        // thereby outlined on the screen once more when the answer comes.
        FetchProperties(SelectedNode());
    } else if (name == "Ctrl+M") {
        SetAimForm(!fMessengerForm);
    }
}

// ---------------------------------------------------------------------------------------
// The tree

void InspectorWindow::ShowTree()
{
    // Clears the deferral and restarts the interval, whoever called, so a direct call also counts
    // against the rate limit.
    fShowDeferred = false;
    fLastShow = std::chrono::steady_clock::now();
    // Row i of fShown and item i of the list describe the same node. SelectedNode and Expanded
    // turn list positions into ids through this, so the two must be rebuilt together.
    fShown = fTree.ShownRows(fFilter);
    fTreeView->MakeEmpty();
    int32_t selection = -1;
    for (size_t i = 0; i < fShown.size(); ++i) {
        const TreeRow& row = fShown[i];
        // A nameless node that shows is named by its label, asked once, when it first shows.
        if (const InspectNode* node = fTree.Find(row.id);
            node != nullptr && node->described && !node->detailsAsked && node->name.empty())
            AskDetails(row.id);
        auto* item = new zyl::ColumnItem(row.cells, row.level, row.expanded);
        item->SetExpandable(row.expandable);
        (void)fTreeView->AddItem(item);
        // The selection is found again by id, because a load or a filter moves rows to other
        // positions.
        if (row.id == fSelected)
            selection = int32_t(i);
    }
    // Selects nothing when the object is hidden by a filter or a closed parent. fSelected still
    // keeps it in that case, and the row is selected again when it reappears; only a node that has
    // left the tree is forgotten below.
    fTreeView->Select(selection);
    if (selection < 0 && fSelected != 0 && fTree.Find(fSelected) == nullptr) {
        fSelected = 0;  // the selected object has gone (its application ended)
        Say("The selected object has gone.");
    }
}

void InspectorWindow::AppsChanged(const Message& msg)
{
    std::vector<pid_t> pids;
    int32_t pid = 0;
    for (int32_t i = 0; msg.FindInt32("pid", i, &pid) == zyl::kOk; ++i) {
        if (pid != getpid())
            pids.push_back(pid);  // the Inspector does not inspect itself through its own thread
    }
    const size_t before = fTree.Applications().size();
    // The nodes that are added are blank until their facts come, so each is asked at once. Known
    // applications are not asked again.
    const std::vector<NodeId> added = fTree.SetApplications(pids);
    for (NodeId id : added)
        AskFacts(id);
    const size_t after = fTree.Applications().size();
    if (before != after || fShown.empty())
        Say(std::to_string(after) +
            (after == 1 ? " application running" : " applications running"));
    // Also true for applications that start later. Their facts are not here yet, so LoadEverything
    // chiefly enters them in fDeepLoads, and FactsCame begins the actual load once it knows how
    // many children there are and whether an outline can be asked for.
    if (fStart.loadAll && !added.empty()) {
        fExpandDeep = true;
        LoadEverything(0);
        for (NodeId id : added)
            fTree.Find(id)->expanded = true;
    }
    ShowTree();
    // Applied once, in the first list that holds the wanted process; until then each new list is
    // tried.
    if (!fStartApplied && fStart.pid != 0) {
        NodeId app = fTree.ApplicationOf(fStart.pid);
        if (app != 0) {
            // Set before SelectNode, which follows the start rows only when this is true.
            fStartApplied = true;
            SelectNode(app);
            if (fStart.rows.empty())
                return;
            // The start rows are opened one level at a time as the levels come.
            fTree.Find(app)->expanded = true;
            LoadChildren(app, 1);
        }
    }
}

// Asks for a node's name, child count and, for an application, its outline support. The answer
// comes back to FactsCame, which goes on to the children where they are wanted. Pid and rows are
// copied into the job because the tree belongs to the window's thread.
void InspectorWindow::AskFacts(NodeId id)
{
    const InspectNode* node = fTree.Find(id);
    if (node == nullptr)
        return;
    const pid_t pid = node->pid;
    // The path is fixed now, by index at each level: the job asks for whatever object sits at that
    // place when it runs.
    std::vector<SpecifierRow> rows = fTree.Rows(id);
    // An application's suites tell whether it answers the outline request; below it, the
    // kind is not needed to show the tree and follows later (AskDetails).
    const bool askSuites = rows.empty();
    const bool asked = Submit([pid, rows, id, askSuites](Message* result) {
        const NodeFacts facts = DescribeNode(pid, rows, kRequestTimeoutUs, askSuites);
        result->what = kFactsMsg;
        PutId(result, "node", id);
        PutId(result, "us", uint64_t(facts.elapsedUs));
        (void)result->AddInt32("status", facts.status);
        (void)result->AddString("name", facts.name);
        (void)result->AddString("kind", facts.kind);
        (void)result->AddString("label", facts.label);
        (void)result->AddInt32("count", facts.count);
        (void)result->AddBool("outline", facts.outline);
    });
    if (!asked) {
        // Too much is waiting already: the node says it was not asked, and so does its parent.
        InspectNode* n = fTree.Find(id);
        n->failure = "not asked: too many requests waiting";
        n->complete = false;
        if (n->parent != 0)
            fTree.MarkIncomplete(n->parent, zyl::kErrWouldBlock, "incomplete");
    }
}

// Applies one node's facts and then decides what follows from them: details, children, the start
// path, or the properties of the selected object. The tree is shown through PostShowTree, since
// many of these messages may arrive together.
void InspectorWindow::FactsCame(const Message& msg)
{
    const NodeId id = GetId(msg, "node");
    NodeFacts facts;
    facts.elapsedUs = GetUs(msg);
    (void)msg.FindInt32("status", &facts.status);
    (void)msg.FindString("name", &facts.name);
    (void)msg.FindString("kind", &facts.kind);
    (void)msg.FindString("label", &facts.label);
    (void)msg.FindInt32("count", &facts.count);
    (void)msg.FindBool("outline", &facts.outline);
    fTree.ApplyFacts(id, facts);
    const InspectNode* node = fTree.Find(id);
    if (node == nullptr)
        return;
    // AskDetails sorts out for itself what is missing; an application without a name, for
    // instance, is not asked for a label.
    if (facts.status == zyl::kOk && (node->kind.empty() || node->name.empty()))
        AskDetails(id);
    if (facts.status != zyl::kOk) {
        // An application has parent 0, for which Find gives null, so the mark goes no higher than
        // the application.
        const InspectNode* parent = fTree.Find(node->parent);
        if (parent != nullptr)
            fTree.MarkIncomplete(parent->id, facts.status, "incomplete");
    }
    // A node waiting to show its children (expanded, or in a subtree loaded whole) gets them.
    bool deep = false;
    // Looks for a deep load on the node itself or on any ancestor. This is how a load started at
    // one root reaches nodes that did not exist when it began.
    for (const InspectNode* up = node; up != nullptr && !deep; up = fTree.Find(up->parent))
        deep = std::find(fDeepLoads.begin(), fDeepLoads.end(), up->id) != fDeepLoads.end();
    if (deep && fExpandDeep && node->count > 0)
        fTree.Find(id)->expanded = true;
    // Under a deep load the whole subtree is asked for, otherwise one level. LoadChildren uses the
    // depth only if the application answers outline requests; without that, each level's facts
    // lead to the next through this line.
    if ((node->expanded || deep) && !node->childrenLoaded && node->count > 0)
        LoadChildren(id, deep ? kWholeSubtree : 1);
    if (fStartApplied && !fStart.rows.empty())
        SelectNode(fSelected);  // the start path goes on as its levels come
    else if (id == fSelected && fPropertiesOf != id)
        FetchProperties(id);
    PostShowTree();
}

void InspectorWindow::AskDetails(NodeId id)
{
    InspectNode* node = fTree.Find(id);
    // Called for each nameless row whenever the tree is shown, and from FactsCame, so it has to be
    // cheap to repeat: detailsAsked makes the second call return here.
    if (node == nullptr || node->detailsAsked || !node->described)
        return;
    const bool askKind = node->kind.empty();
    const bool askLabel = node->name.empty() && node->depth > 0;
    if (!askKind && !askLabel)
        return;
    // Set before submitting and left set if the queue refuses, so that a full queue is not tried
    // again at each showing. A refresh of the node clears it.
    node->detailsAsked = true;
    const pid_t pid = node->pid;
    std::vector<SpecifierRow> rows = fTree.Rows(id);
    // Submitted as idle work and counted in fDetailsSubmitted, not fSubmitted, so that a load can
    // be reported as finished while kinds and labels are still coming.
    if (!fFetcher->SubmitIdle([pid, rows, id, askKind, askLabel](Message* result) {
            const NodeDetails details =
                DescribeDetails(pid, rows, askKind, askLabel, kRequestTimeoutUs);
            result->what = kDetailsMsg;
            PutId(result, "node", id);
            (void)result->AddInt32("status", details.status);
            (void)result->AddString("kind", details.kind);
            (void)result->AddString("label", details.label);
        }))
        return;  // too much waiting: the node shows without them
    ++fDetailsSubmitted;
}

void InspectorWindow::DetailsCame(const Message& msg)
{
    InspectNode* node = fTree.Find(GetId(msg, "node"));
    zyl::status_t status = zyl::kOk;
    (void)msg.FindInt32("status", &status);
    if (node == nullptr || status != zyl::kOk)
        return;  // gone since, or not answered: the node keeps what it showed
    std::string kind;
    std::string label;
    // Empty answers are passed over, so a kind that is already known is not blanked.
    if (msg.FindString("kind", &kind) == zyl::kOk && !kind.empty())
        node->kind = kind;
    if (msg.FindString("label", &label) == zyl::kOk && !label.empty())
        node->label = label;
    PostShowTree();
}

void InspectorWindow::LoadChildren(NodeId id, int32_t depth)
{
    InspectNode* node = fTree.Find(id);
    // One request at a time for a node. ApplyOutline, MakeChildren and MarkIncomplete each clear
    // `loading`, so the node can be asked again however the request ended.
    if (node == nullptr || node->loading)
        return;
    if (!node->described) {
        // Its facts are on their way (or failed): the children follow them.
        if (!node->failure.empty())
            AskFacts(id);
        return;
    }
    const pid_t pid = node->pid;
    // The application's own facts set this flag. Where it is set, one request brings `depth`
    // levels at once; otherwise the children are made blank from the known count and each is asked
    // for its facts.
    if (fTree.Health(pid).outline) {
        // Set before Submit, so that it is in place for the row shown next; a refusal goes to
        // MarkIncomplete, which takes it back.
        node->loading = true;
        std::vector<SpecifierRow> rows = fTree.Rows(id);
        if (!Submit([pid, rows, id, depth](Message* result) {
                Message outline;
                std::string failure;
                int64_t us = 0;
                const zyl::status_t status =
                    FetchOutline(pid, rows, depth, kRequestTimeoutUs, &outline, &failure, &us);
                result->what = kOutlineMsg;
                PutId(result, "node", id);
                PutId(result, "us", uint64_t(us));
                (void)result->AddInt32("status", status);
                (void)result->AddString("failure", failure);
                (void)result->AddMessage("outline", outline);
            }))
            fTree.MarkIncomplete(id, zyl::kErrWouldBlock, "not asked: too many requests waiting");
        return;
    }
    // Without the outline request: the count is known, so the children are made at once and
    // described in parallel, each by its own requests.
    for (NodeId child : fTree.MakeChildren(id, std::max(0, node->count)))
        AskFacts(child);
    PostShowTree();
}

void InspectorWindow::OutlineCame(const Message& msg)
{
    const NodeId id = GetId(msg, "node");
    InspectNode* node = fTree.Find(id);
    if (node == nullptr)
        return;
    zyl::status_t status = zyl::kOk;
    std::string failure;
    Message outline;
    (void)msg.FindInt32("status", &status);
    (void)msg.FindString("failure", &failure);
    (void)msg.FindMessage("outline", &outline);
    // Noted whether or not the outline can be used: the time and a timeout are facts about the
    // application, even if the reply turns out to be malformed.
    fTree.NoteReply(node->pid, GetUs(msg), status);
    // A reply that arrived but does not hold together replaces `status`, so it is reported in the
    // same way as a request that failed.
    if (status == zyl::kOk)
        status = fTree.ApplyOutline(id, outline);
    if (status != zyl::kOk) {
        fTree.MarkIncomplete(id, status, failure.empty() ? zyl::StatusText(status) : failure);
        Say("Could not read the outline: " + (failure.empty() ? zyl::StatusText(status) : failure));
    } else {
        bool truncated = false;
        if (outline.FindBool("truncated", &truncated) == zyl::kOk && truncated)
            Say("The outline was cut; expand a node to read more below it.");
        // A subtree loaded whole to be seen is shown whole.
        if (fExpandDeep &&
            std::find(fDeepLoads.begin(), fDeepLoads.end(), id) != fDeepLoads.end()) {
            // Covers the nodes that came with this reply. Those cut from it are opened as well,
            // but their children are still to be loaded.
            std::vector<NodeId> stack{id};
            while (!stack.empty()) {
                InspectNode* n = fTree.Find(stack.back());
                stack.pop_back();
                if (n == nullptr)
                    continue;
                n->expanded = true;
                stack.insert(stack.end(), n->children.begin(), n->children.end());
            }
        }
    }
    // Continue a start path: open the next level on it.
    if (fStartApplied && !fStart.rows.empty())
        SelectNode(fSelected);
    PostShowTree();
}

void InspectorWindow::Expanded(int32_t row, bool expanded)
{
    if (row < 0 || size_t(row) >= fShown.size())
        return;
    // The row number is turned into an id and looked up again, because the node may have left the
    // tree since the rows were last shown.
    InspectNode* node = fTree.Find(fShown[size_t(row)].id);
    if (node == nullptr)
        return;
    if (!fFilter.empty()) {
        // While a search shows its matches, expanding opens the node for good.
        node->expanded = expanded;
    }
    node->expanded = expanded;
    // Closing a node keeps what is below it, so opening it again needs no request.
    if (expanded && !node->childrenLoaded)
        LoadChildren(node->id, 1);
    ShowTree();
}

void InspectorWindow::Refresh(NodeId id)
{
    InspectNode* node = fTree.Find(id);
    if (node == nullptr) {
        // Nothing selected: every application is asked again.
        for (NodeId app : fTree.Applications()) {
            // The children already loaded stay in place until a later load replaces them, so the
            // tree does not collapse while the applications answer.
            InspectNode* a = fTree.Find(app);
            a->described = false;
            a->childrenLoaded = false;
            a->complete = true;
            a->failure.clear();
            AskFacts(app);
        }
        Say("Refreshing every application…");
        return;
    }
    // Back to the state before any answer. Without clearing `loading`, a request still out would
    // make LoadChildren turn away the reload.
    node->described = false;
    node->detailsAsked = false;
    node->childrenLoaded = false;
    node->loading = false;
    node->complete = true;
    node->failure.clear();
    (void)fTree.MakeChildren(id, 0);
    // MakeChildren with a count of 0 was used to drop the subtree, but it also marks the node as
    // loaded with no children. Both marks are taken back, or the facts to come would not lead to a
    // load.
    node = fTree.Find(id);
    node->childrenLoaded = false;
    node->count = -1;
    AskFacts(id);
    // No longer equal to the selected id, so SelectionMoved or FactsCame, whichever runs first,
    // fetches the properties anew.
    fPropertiesOf = 0;
    Say("Refreshing " + InspectTree::ShownName(*node) + "…");
    ShowTree();
}

// Loads all that is below `under`, or below every application when it is 0. It only starts the
// load: each root is entered in fDeepLoads, and FactsCame and OutlineCame carry on from there as
// the answers arrive. LoadFinished runs when the counts in DispatchMessage agree.
void InspectorWindow::LoadEverything(NodeId under)
{
    fLoadingAll = true;
    fLoadStart = std::chrono::steady_clock::now();
    fLongestDispatchUs = 0;
    std::vector<NodeId> roots;
    if (under != 0)
        roots.push_back(under);
    else
        roots = fTree.Applications();
    for (NodeId root : roots) {
        // Entered once however often the load is asked for, since the list is searched for each
        // answer that comes.
        if (std::find(fDeepLoads.begin(), fDeepLoads.end(), root) == fDeepLoads.end())
            fDeepLoads.push_back(root);
        InspectNode* node = fTree.Find(root);
        if (node == nullptr)
            continue;
        if (under != 0)
            node->expanded = true;
        // Roots whose facts have not come are not served by this pass: either their outline
        // support is still unknown, or LoadChildren returns. FactsCame asks for their subtrees
        // later.
        if (fTree.Health(node->pid).outline) {
            // Lets the request through even when one is already out: that one may have asked for a
            // single level, which is not enough here.
            node->loading = false;
            LoadChildren(root, kWholeSubtree);
        }
    }
    // Nodes without the outline request: every unloaded one below gets its children; the
    // facts that come load the next level (FactsCame follows fDeepLoads).
    size_t started = 0;
    // The roots just asked have `loading` set, so they are not returned again.
    for (NodeId id : fTree.Unloaded(kSearchLoadBatch)) {
        const InspectNode* node = fTree.Find(id);
        // With no particular root every node qualifies; otherwise `under` has to be the node
        // itself or one of its ancestors.
        bool inside = under == 0;
        for (const InspectNode* up = node; up != nullptr && !inside; up = fTree.Find(up->parent))
            inside = up->id == under;
        if (inside && !fTree.Health(node->pid).outline) {
            LoadChildren(id, 1);
            ++started;
        }
    }
    Say(under == 0 ? "Loading every application's whole tree…" : "Loading the whole subtree…");
    ShowTree();
}

void InspectorWindow::FindFirst(bool mayLoad)
{
    // What is not loaded yet may hold a match: it is loaded, and the matches show as they come.
    if (mayLoad && !fFilter.empty() && !fTree.Unloaded(1).empty()) {
        fFindPending = true;
        LoadEverything(0);
    }
    ShowTree();
    for (size_t i = 0; i < fShown.size(); ++i) {
        // Ancestors shown only for the way down have `match` false and are passed over, so the
        // selection lands on an object that holds the text itself.
        if (fShown[i].match) {
            // A match found at once ends the search; a load started above still runs on and then
            // reports its times.
            fFindPending = false;
            fTreeView->Select(int32_t(i));
            fTreeView->MakeFocus(true);
            SelectionMoved();
            return;
        }
    }
    // While the load is on, nothing is said about a missing match: LoadFinished searches again and
    // gives the final answer.
    if (!fFindPending)
        Say("No loaded object's name or kind holds \"" + fFilter + "\".");
}

NodeId InspectorWindow::SelectedNode() const
{
    // Gives 0 when no row is selected. Callers pass it on freely: Find(0) is null, and
    // LoadEverything and Refresh read it as every application.
    const int32_t row = fTreeView->CurrentSelection();
    if (row < 0 || size_t(row) >= fShown.size())
        return 0;
    return fShown[size_t(row)].id;
}

// Selects a node. As long as start rows remain, it ignores `id`, walks the rows down from the
// start application and selects the deepest object reached. FactsCame and OutlineCame call it
// after each answer, so the path gets longer as levels are loaded.
void InspectorWindow::SelectNode(NodeId id)
{
    // Follows the start path as far as it is loaded.
    if (fStartApplied && !fStart.rows.empty()) {
        // Starts again from the application each time instead of keeping a position, since a
        // reload in between may have replaced the nodes.
        NodeId at = fTree.ApplicationOf(fStart.pid);
        size_t used = 0;
        for (const SpecifierRow& row : fStart.rows) {
            InspectNode* node = fTree.Find(at);
            if (node == nullptr || !node->childrenLoaded)
                break;
            int32_t index = -1;
            const int32_t count = int32_t(node->children.size());
            bool waiting = false;
            if (row.kind == zyl::kIndexSpecifier) {
                index = std::atoi(row.value.c_str());
            } else if (row.kind == zyl::kReverseIndexSpecifier) {
                // Counts from the end: with 5 children, 0 means index 4 and 1 means index 3. A
                // value of 5 or more gives a negative index and ends the path below.
                index = count - 1 - std::atoi(row.value.c_str());
            } else if (row.kind == zyl::kNameSpecifier) {
                // By name: the first child of that name, once the children have told theirs.
                for (int32_t i = 0; i < count && index < 0 && !waiting; ++i) {
                    // An undescribed child holds up the search even if a later one has the name,
                    // because the earlier one may turn out to have it too. A child that failed to
                    // answer is not waited for.
                    const InspectNode* child = fTree.Find(node->children[size_t(i)]);
                    if (child != nullptr && !child->described && child->failure.empty())
                        waiting = true;
                    else if (child != nullptr && child->name == row.value)
                        index = i;
                }
            }
            // Stays at the parent, opened so that the names being waited for are visible, and
            // tries again at the next answer.
            if (waiting) {
                node->expanded = true;
                at = node->id;
                break;
            }
            // A kind of specifier not handled above leaves the index at -1 and also ends here. The
            // break has to follow directly, because clearing the rows invalidates the loop over
            // them.
            if (index < 0 || index >= count) {
                fStart.rows.clear();  // no such object: the start stops where it is
                break;
            }
            node->expanded = true;
            at = node->children[size_t(index)];
            ++used;
        }
        id = at;
        InspectNode* last = fTree.Find(at);
        // All rows were used, so the path is done and later answers leave the selection to the
        // user. Otherwise the last node reached is opened and its next level asked for.
        if (used == fStart.rows.size()) {
            fStart.rows.clear();  // reached
        } else if (last != nullptr) {
            last->expanded = true;
            if (!last->childrenLoaded)
                LoadChildren(at, 1);
        }
    }
    // Set before ShowTree, which selects the row of fSelected. SelectionMoved then sees the same
    // id and fetches the properties only if another object's were read last.
    fSelected = id;
    ShowTree();
    SelectionMoved();
}

void InspectorWindow::ShowTitle()
{
    const InspectNode* node = fTree.Find(fSelected);
    if (node == nullptr) {
        fPropertiesTitle->SetLabel("Properties");
        return;
    }
    const std::string path = fTree.PathText(fSelected);
    const std::string title = "Properties of " + InspectTree::ShownName(*node) + "  [pid " +
                              std::to_string(node->pid) + (path.empty() ? "" : " / " + path) + "]";
    fPropertiesTitle->SetLabel(title.c_str());
}

void InspectorWindow::SelectionMoved()
{
    const NodeId id = SelectedNode();
    // With no row selected, the last object's properties stay in view. The second test also looks
    // at fPropertiesOf, so a refresh, which sets it to 0, is not taken for an unchanged selection.
    if (id == 0 || (id == fSelected && fPropertiesOf == id))
        return;
    fSelected = id;
    fPropertyView->StopEditing();  // an edit belongs to the object it was opened on
    ShowTitle();
    FetchProperties(id);
    // Another object was chosen, so rows written for the previous one are replaced.
    fComposerEdited = false;
    FillComposer();
}

// ---------------------------------------------------------------------------------------
// The properties

void InspectorWindow::FetchProperties(NodeId id)
{
    const InspectNode* node = fTree.Find(id);
    if (node == nullptr)
        return;
    // Recorded when asked, not when answered, so that SelectionMoved, which runs after nearly
    // every message, does not ask again while the answer is on its way.
    fPropertiesOf = id;
    fPropertiesPid = node->pid;
    // A new number for each fetch makes any earlier one stale, even for the same object.
    const uint64_t generation = ++fPropertyGeneration;
    const pid_t pid = node->pid;
    std::vector<SpecifierRow> rows = fTree.Rows(id);
    auto result = std::make_shared<PropertyResult>();
    result->generation = generation;
    result->node = id;
    // After a set or a run, the outcome of that action stays in the status line instead of this
    // text.
    if (fLastAction.empty())
        Say("Reading the properties of " + InspectTree::ShownName(*node) + "…");
    (void)Submit([pid, rows, result](Message* msg) {
        Message suitesMsg;
        std::string failure;
        Message reply;
        int64_t us = 0;
        if (!BuildRequest(zyl::kGetSupportedSuites, rows, "", &suitesMsg, &failure)) {
            result->failure = failure;
        } else {
            const zyl::status_t status = Ask(pid, suitesMsg, &reply, kRequestTimeoutUs, &us);
            if (status != zyl::kOk)
                result->failure = std::string("no answer to 'SUIT': ") + zyl::StatusText(status);
            else if (reply.what != zyl::kReply)
                result->failure = "'SUIT' " + RefusalText(reply);
        }
        // Values and frame are worth asking for only if the suites came; otherwise each would
        // probably wait for its own timeout on an application that does not answer.
        if (result->failure.empty()) {
            result->rows = PropertiesFromSuites(reply);
            FetchValues(pid, rows, kRequestTimeoutUs, &result->rows);
            result->hasFrame = ScreenFrameOf(pid, rows, kRequestTimeoutUs, &result->frame);
        }
        msg->what = kPropertiesMsg;
        PutId(msg, "result", result->generation);
    });
    // Entered after Submit without risk of missing the answer, since the message is handled by
    // this same thread, after this function has returned.
    fPendingProperties[generation] = result;
}

void InspectorWindow::PropertiesCame(const Message& msg)
{
    const std::shared_ptr<PropertyResult> held = TakePending(&fPendingProperties, msg);
    if (!held)
        return;
    const PropertyResult& result = *held;
    // Checked after the result has been taken out of the map, so stale results are dropped rather
    // than kept.
    if (result.generation != fPropertyGeneration)
        return;  // an older selection's
    if (!result.failure.empty()) {
        fProperties.clear();
        ShowProperties();
        Say("Properties: " + result.failure);
        return;
    }
    fProperties = result.rows;
    ShowTitle();
    ShowProperties();
    size_t refused = 0;
    for (const PropertyRow& row : fProperties)
        refused += row.refused ? 1 : 0;
    std::string text = std::to_string(fProperties.size()) + " properties";
    if (refused > 0)
        text += ", " + std::to_string(refused) + " refused or unanswered (in parentheses)";
    if (result.hasFrame) {
        text += "; outlined on screen";
        (void)zyl::ShowScreenOutline(result.frame);
    }
    // What the user just did stays in front of what was read after it.
    Say(fLastAction.empty() ? text : fLastAction + "; " + text);
    fLastAction.clear();
}

void InspectorWindow::ShowProperties()
{
    const int32_t keep = fPropertyView->CurrentSelection();
    fPropertyView->MakeEmpty();
    for (const PropertyRow& row : fProperties) {
        std::string value = row.value;
        // Parentheses mark text that is not a value: here the reason it was refused, below a
        // property that can only be run.
        if (row.refused)
            value = "(" + value + ")";
        else if (!row.gettable && !row.countable)
            value = row.action ? "(action)" : "";
        std::string commands = CommandWords(row.commands);
        (void)fPropertyView->AddItem(
            new zyl::ColumnItem({row.name, value, commands, KindWords(row.kinds),
                                 row.usage + "  [" + row.suite + "]"}));
    }
    // An edit stays open while the values are read again, as long as its row can still be set.
    const int32_t editing = fPropertyView->EditingIndex();
    // The row is checked by name as well as by position, since the new list may have another
    // property at the same index.
    if (editing >= 0 &&
        (size_t(editing) >= fProperties.size() || !fProperties[size_t(editing)].settable ||
         fProperties[size_t(editing)].name != fEditingName))
        fPropertyView->StopEditing();
    // Neither a row nor -1, so PropertySelected cannot take the selection for unchanged: the
    // buttons and the hint follow the new rows even when the index is the same.
    fPropertySelection = -2;
    // With row 7 selected and only 5 properties now, nothing is selected.
    fPropertyView->Select(keep < int32_t(fProperties.size()) ? keep : -1);
    PropertySelected();
}

void InspectorWindow::PropertySelected()
{
    const int32_t index = fPropertyView->CurrentSelection();
    if (index == fPropertySelection)
        return;
    fPropertySelection = index;
    // Null for no selection as well as for an index beyond the rows; the lines below rely on this
    // to switch both buttons off and empty the hint.
    const PropertyRow* row =
        index >= 0 && size_t(index) < fProperties.size() ? &fProperties[size_t(index)] : nullptr;
    fEdit->SetEnabled(row != nullptr && row->settable);
    fRun->SetEnabled(row != nullptr && row->action);
    // The temporary string lives to the end of this statement, so its text is valid for the whole
    // of the call.
    fRun->SetLabel(row != nullptr && row->action ? ("Run " + row->name).c_str() : "Run");
    std::string hint;
    if (row != nullptr && row->settable)
        hint = "Enter edits " + row->name + " in place (set as " + CodeText(SetType(*row)) + ")";
    else if (row != nullptr && row->action)
        hint = "Enter runs " + row->name;
    else if (row != nullptr)
        hint = row->name + " is read only";
    fPropertyHint->SetLabel(hint.c_str());
    if (row != nullptr)
        Say(row->name + ": " + row->usage);
    if (!fComposerEdited)
        FillComposer();
}

// Sends a message through a worker and keeps the result under a new token. `done` is the message
// kind that brings it back, and so picks the handler: ChangeCame for a property that was set or
// run, SendCame for the composer.
void InspectorWindow::StartExchange(const zyl::Messenger& target, const Message& msg,
                                    std::string what, uint32_t done)
{
    auto result = std::make_shared<ExchangeResult>();
    result->token = ++fExchangeToken;
    result->what = std::move(what);
    // The message is copied into the result, so the worker has its own to send and the transcript
    // can print what was sent.
    result->sent = msg;
    (void)Submit([target, result, done](Message* out) {
        result->status = Ask(target, result->sent, &result->reply, kRequestTimeoutUs, &result->us);
        out->what = done;
        PutId(out, "result", result->token);
    });
    fPendingExchanges[result->token] = result;
}

std::shared_ptr<ExchangeResult> InspectorWindow::TakeExchange(const Message& msg)
{
    return TakePending(&fPendingExchanges, msg);
}

// The selected row, or null. Null is also given when the object has left the tree while its rows
// are still in the table, so that nothing is sent for it.
const PropertyRow* InspectorWindow::SelectedProperty() const
{
    const int32_t index = fPropertyView->CurrentSelection();
    if (index < 0 || size_t(index) >= fProperties.size() || fTree.Find(fPropertiesOf) == nullptr)
        return nullptr;
    return &fProperties[size_t(index)];
}

void InspectorWindow::EditValue()
{
    const PropertyRow* row = SelectedProperty();
    if (row == nullptr || !row->settable)
        return;
    // Remembered because the rows can be read again while the editor is open; ValueEdited and
    // ShowProperties compare against this name.
    fEditingName = row->name;
    (void)fPropertyView->StartEditing(fPropertyView->CurrentSelection(), row->editText);
    fPropertyView->MakeFocus(true);
    Say("Editing " + row->name + " (set as " + CodeText(SetType(*row)) +
        "): Enter sends, Escape cancels");
}

void InspectorWindow::ValueEdited(const Message& msg)
{
    int32_t index = -1;
    std::string text;
    // True unless the message says otherwise, so a message without the field sends nothing.
    bool cancelled = true;
    (void)msg.FindInt32("index", &index);
    (void)msg.FindString("text", &text);
    (void)msg.FindBool("cancelled", &cancelled);
    // The row edited must still be the one the editor opened on, of the object shown.
    const PropertyRow* row =
        index >= 0 && size_t(index) < fProperties.size() && fTree.Find(fPropertiesOf) != nullptr
            ? &fProperties[size_t(index)]
            : nullptr;
    // Tested before the cancellation, because that text needs the row's name.
    if (row == nullptr || row->name != fEditingName || !row->settable) {
        Say("The edited property has gone; nothing was sent.");
        return;
    }
    if (cancelled) {
        Say("Editing " + row->name + " cancelled; nothing was sent.");
        return;
    }
    SendPropertyRequest(*row, zyl::kSetProperty, &text);
}

void InspectorWindow::RunAction()
{
    const PropertyRow* row = SelectedProperty();
    if (row != nullptr)
        SendPropertyRequest(*row, zyl::kExecuteProperty, nullptr);
}

// Sends a set or an execute request for one property. `value` is null for a run, which carries no
// data. The target is the object whose properties are in the table (fPropertiesOf and
// fPropertiesPid), not whatever the tree has selected.
void InspectorWindow::SendPropertyRequest(const PropertyRow& row, uint32_t command,
                                          const std::string* value)
{
    const std::string what = (command == zyl::kSetProperty ? "set " : "run ") + row.name;
    Message msg;
    std::string error;
    // The value is added only if the request could be built; whichever step fails leaves its
    // reason in `error`, and nothing goes out.
    if (!BuildRequest(command, fTree.Rows(fPropertiesOf), row.name, &msg, &error) ||
        (value != nullptr && !AddTypedValue(&msg, SetType(row), *value, &error))) {
        Say("Not sent: " + error);
        AppendTranscript("Not sent (" + what + "): " + error + "\n\n");
        return;
    }
    StartExchange(zyl::Messenger(fPropertiesPid), msg, what, kChangeMsg);
    Say(what + ": sent, waiting for the reply…");
}

void InspectorWindow::ChangeCame(const Message& msg)
{
    const std::shared_ptr<ExchangeResult> held = TakeExchange(msg);
    if (!held)
        return;
    const ExchangeResult& result = *held;
    std::string text;
    // Three outcomes are kept apart: no reply at all, a reply that refuses the request, and an
    // ordinary reply, which may still carry an error code and then does not count as done.
    if (result.status != zyl::kOk)
        text = result.what + " failed: " + zyl::StatusText(result.status);
    else if (result.reply.what == zyl::kMessageNotUnderstood)
        text = result.what + " " + RefusalText(result.reply);
    else {
        int32_t error = 0;
        if (result.reply.FindInt32(zyl::kErrorField, &error) == zyl::kOk && error != zyl::kOk)
            text = result.what + " answered: " + zyl::StatusText(error);
        else
            text = result.what + ": done";
    }
    Say(text);
    // Set before the fetch below, which then leaves the status line alone, and PropertiesCame puts
    // this text in front of its own.
    fLastAction = text;
    AppendTranscript(text + "\nMessage sent:\n" + result.sent.ToString() + "\n" +
                     (result.status == zyl::kOk ? "Reply received:\n" + result.reply.ToString()
                                                : std::string("No reply")) +
                     "\n\n");
    // What changed shows: the values are read again.
    if (fTree.Find(fPropertiesOf) != nullptr)
        FetchProperties(fPropertiesOf);
}

// ---------------------------------------------------------------------------------------
// The composer

void InspectorWindow::FillComposer()
{
    const NodeId id = fSelected;
    if (fTree.Find(id) == nullptr)
        return;
    // In the messenger form the path is the messenger's: the rows are what lies below it.
    std::vector<SpecifierRow> rows;
    // FillComposer runs for each property selected, so the messenger is resolved only when the
    // object is another one than last time.
    if (fMessengerForm) {
        if (fAimNode != id)
            ResolveAim(id);
    } else {
        rows = fTree.Rows(id);
    }
    const int32_t index = fPropertyView->CurrentSelection();
    uint32_t command = zyl::kGetSupportedSuites;
    // The selected row counts only if the table belongs to this object. It is added last, as the
    // innermost step of the path.
    if (fPropertiesOf == id && index >= 0 && size_t(index) < fProperties.size()) {
        const PropertyRow& row = fProperties[size_t(index)];
        rows.push_back({row.name, zyl::kDirectSpecifier, ""});
        // Picks the most harmless request that the property takes: get before count, and execute
        // only for one that offers neither. A property that can only be set falls through to get.
        command = row.gettable    ? zyl::kGetProperty
                  : row.countable ? zyl::kCountProperties
                  : row.action    ? zyl::kExecuteProperty
                                  : zyl::kGetProperty;
    }
    std::string text;
    for (const SpecifierRow& row : rows)
        text += RowWord(row) + "\n";
    fRowsText->SetText(text.c_str());
    // Marked, not chosen: a choice would come back as the user's edit.
    for (size_t i = 0; i < std::size(kCommands); ++i) {
        if (kCommands[i].code == command)
            fCommand->Menu()->ItemAt(int32_t(i))->SetMarked(true);
    }
    fComposerEdited = false;
    ShowAim();
}

// Reads the composer's fields into a request, for both Send and CopyCommand. False, with `error`
// set, at the first row or data that cannot be parsed; the outputs may then be partly filled and
// must not be used.
bool InspectorWindow::ComposerRequest(uint32_t* command, std::vector<SpecifierRow>* rows,
                                      std::vector<DataValue>* data, std::string* error) const
{
    const int32_t marked = fCommand->Menu()->MarkedIndex();
    *command = marked >= 0 && size_t(marked) < std::size(kCommands) ? kCommands[marked].code
                                                                    : zyl::kGetProperty;
    rows->clear();
    std::string text = fRowsText->Text();
    size_t start = 0;
    // The comparison includes the end, so a last line without a newline is read. For "A\nB" (size
    // 3), A is taken with start moving to 2, then B with start moving to 4, which ends the loop. A
    // trailing newline only adds an empty line, which is skipped.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
            line.pop_back();
        if (line.empty())
            continue;
        SpecifierRow row;
        if (!ParseRow(line, &row, error))
            return false;
        rows->push_back(row);
    }
    data->clear();
    const std::string dataText = fData->Text();
    // An empty field means a request without data, not one with empty data.
    if (!dataText.empty()) {
        DataValue value;
        if (!ParseDataValue(dataText, &value, error))
            return false;
        data->push_back(value);
    }
    return true;
}

void InspectorWindow::Send()
{
    uint32_t command = 0;
    std::vector<SpecifierRow> rows;
    std::vector<DataValue> data;
    std::string error;
    if (fTree.Find(fSelected) == nullptr) {
        Say("Not sent: select an application or an object first.");
        return;
    }
    const pid_t pid = fTree.Find(fSelected)->pid;
    Message msg;
    if (ComposerRequest(&command, &rows, &data, &error)) {
        // A failure here shows only in `error`; the loop below then adds nothing, and the check
        // after it stops the send.
        BuildScriptingMessage(&msg, command, rows, &error);
        for (const DataValue& value : data) {
            if (error.empty() && AddDataValue(&msg, "data", value) != zyl::kOk)
                error = "the data cannot be added";
        }
    }
    // The reason goes into a one-line label, so line ends after it are taken off.
    while (!error.empty() && error.back() == '\n')
        error.pop_back();
    if (!error.empty()) {
        // Nothing goes out: a message missing a row would reach another object.
        Say("Not sent: " + error);
        AppendTranscript("Message not sent: " + error + "\n\n");
        return;
    }
    if (!fMessengerForm) {
        StartExchange(zyl::Messenger(pid), msg, SendCommandLine(pid, command, rows, data, false),
                      kSentMsg);
        Say("Sent to " + std::to_string(pid) + "; waiting for the reply…");
        return;
    }
    // The resolved messenger has to belong to the object selected now. While an answer is
    // outstanding, or after a failure, nothing is sent: falling back to the application would let
    // the rows start from the wrong object.
    if (fAimNode != fSelected || !fAimResolved) {
        const std::string why = fAimFailure.empty() ? "the messenger is not resolved yet"
                                                    : "no messenger: " + fAimFailure;
        Say("Not sent: " + why);
        AppendTranscript("Message not sent: " + why + "\n\n");
        return;
    }
    // The recorded command line carries the object's path separately from the rows, since in this
    // form the rows hold only what lies below the object.
    StartExchange(fAimMessenger, msg,
                  SendCommandLine(pid, command, rows, data, false, fTree.Rows(fAimNode)) +
                      "\n(through " + MessengerText(fAimMessenger) + ")",
                  kSentMsg);
    Say("Sent through " + MessengerText(fAimMessenger) + "; waiting for the reply…");
}

void InspectorWindow::SendCame(const Message& msg)
{
    const std::shared_ptr<ExchangeResult> held = TakeExchange(msg);
    if (!held)
        return;
    const ExchangeResult& result = *held;
    std::string text = "$ " + result.what + "\nMessage sent:\n" + result.sent.ToString() + "\n";
    char took[48];
    std::snprintf(took, sizeof took, "%.1f ms", double(result.us) / 1000.0);
    // The time is told in either case; without a reply it shows how long the request waited.
    if (result.status != zyl::kOk) {
        text += std::string("No reply: ") + zyl::StatusText(result.status) + " after " + took;
        Say(std::string("Sending failed: ") + zyl::StatusText(result.status));
    } else {
        text += std::string("Reply received in ") + took + ":\n" + result.reply.ToString();
        // A refusal is still a reply: it is printed in full in the transcript, and the status line
        // gives the reason instead of the time.
        if (result.reply.what == zyl::kMessageNotUnderstood)
            Say("The request was " + RefusalText(result.reply));
        else
            Say(std::string("Reply received in ") + took);
    }
    AppendTranscript(text + "\n\n");
}

void InspectorWindow::SetAimForm(bool messenger)
{
    // Marked before the early return, so that the menu follows when the change came from Ctrl+M
    // and not from the menu.
    fAim->Menu()->ItemAt(messenger ? kAimMessenger : kAimRows)->SetMarked(true);
    if (messenger == fMessengerForm)
        return;
    fMessengerForm = messenger;
    // No object is aimed at any more. Returning to the messenger form later resolves anew instead
    // of using a messenger found earlier.
    fAimNode = 0;
    if (fTree.Find(fSelected) == nullptr) {
        ShowAim();
        return;
    }
    // The rows change form: the object's path goes (or comes back) on top, and what the
    // user has typed below it is kept.
    std::string path;
    for (const SpecifierRow& row : fTree.Rows(fSelected))
        path += RowWord(row) + "\n";
    std::string text = fRowsText->Text();
    // With the path P on top and T typed below it, switching to the messenger form leaves T, and
    // switching back gives P and T again. An application's path is empty, so its rows stay the
    // same either way. Rows whose path was changed by hand are not cut, since it is unclear where
    // the object's part ends.
    if (!messenger)
        text = path + text;
    else if (text.compare(0, path.size(), path) == 0)
        text.erase(0, path.size());
    else
        Say("The rows do not begin with the object's path: they are kept as they are.");
    fRowsText->SetText(text.c_str());
    if (messenger)
        ResolveAim(fSelected);
    ShowAim();
}

void InspectorWindow::ResolveAim(NodeId id)
{
    const InspectNode* node = fTree.Find(id);
    // Records the object and clears the old outcome before asking, so that Send refuses until this
    // very object's messenger has come.
    fAimNode = id;
    fAimResolved = false;
    fAimFailure.clear();
    if (node == nullptr)
        return;
    auto result = std::make_shared<AimResult>();
    // Selecting one object after another leaves several requests out; only the latest number is
    // accepted in AimResolved.
    result->generation = ++fAimGeneration;
    const pid_t pid = node->pid;
    const std::vector<SpecifierRow> rows = fTree.Rows(id);
    if (!Submit([pid, rows, result](Message* out) {
            // The request the browser sends for an entry, answered with the object's messenger.
            std::string bad;
            // Rows that cannot be made into a request are told through `bad`, and the application
            // is then not asked.
            const Message request = MessengerRequest(rows, &bad);
            Message reply;
            int64_t us = 0;
            if (!bad.empty()) {
                result->failure = bad;
            } else {
                const zyl::status_t status = Ask(pid, request, &reply, kRequestTimeoutUs, &us);
                if (status != zyl::kOk)
                    result->failure = std::string("no answer: ") + zyl::StatusText(status);
                else if (!MessengerFromReply(reply, &result->messenger))
                    result->failure = reply.what == zyl::kMessageNotUnderstood
                                          ? RefusalText(reply)
                                          : std::string("the reply holds no messenger");
                else
                    result->resolved = true;
            }
            out->what = kAimResolvedMsg;
            PutId(out, "result", result->generation);
        }))
        fAimFailure = "not asked: too many requests waiting";
    else
        fPendingAims[result->generation] = result;
    ShowAim();
}

void InspectorWindow::AimResolved(const Message& msg)
{
    // Taken out of the map before the generation is compared, so answers for earlier objects do
    // not pile up there.
    const std::shared_ptr<AimResult> result = TakePending(&fPendingAims, msg);
    if (!result || result->generation != fAimGeneration)
        return;  // an older selection's
    fAimResolved = result->resolved;
    fAimMessenger = result->messenger;
    fAimFailure = result->failure;
    ShowAim();
}

void InspectorWindow::ShowAim()
{
    // The label above the rows says what the request is aimed at.
    const InspectNode* node = fTree.Find(fSelected);
    std::string text;
    // The order matters: a resolved messenger first, then a failure, and with neither the answer
    // is still awaited. ResolveAim clears both, so the waiting text shows during each new request.
    if (!fMessengerForm)
        text = "To " +
               (node == nullptr ? std::string("the application")
                                : "pid " + std::to_string(node->pid)) +
               " through these rows, outermost first (PROPERTY[:KIND[:VALUE]] a line):";
    else if (fAimResolved)
        text = "To " + MessengerText(fAimMessenger) +
               "; rows below it (the copied line reaches it with --at):";
    else if (!fAimFailure.empty())
        text = "No messenger to aim at: " + fAimFailure;
    else
        text = "Resolving the messenger of the object…";
    fRowsLabel->SetLabel(text.c_str());
}

std::string InspectorWindow::MessengerText(const zyl::Messenger& messenger)
{
    return "messenger pid " + std::to_string(messenger.Team()) + " token " +
           std::to_string(messenger.Token());
}

void InspectorWindow::CopyCommand(bool json)
{
    uint32_t command = 0;
    std::vector<SpecifierRow> rows;
    std::vector<DataValue> data;
    std::string error;
    const InspectNode* node = fTree.Find(fSelected);
    if (node == nullptr) {
        Say("Nothing to copy: select an object first.");
        return;
    }
    // Unlike Send, this does not need a resolved messenger: the line holds the object's path, not
    // the messenger, so it can be copied while the answer is outstanding.
    if (!ComposerRequest(&command, &rows, &data, &error)) {
        Say("Not copied: " + error);
        return;
    }
    // The messenger form's line aims with --at: vantrel-send resolves the same path to its
    // messenger and sends the rest through it, as the window does.
    const std::string line =
        SendCommandLine(node->pid, command, rows, data, json,
                        fMessengerForm ? fTree.Rows(fSelected) : std::vector<SpecifierRow>{});
    if (zyl::SetClipboardText(line) != zyl::kOk) {
        Say("The clipboard cannot be reached.");
        return;
    }
    Say("Copied: " + line);
}

}  // namespace zyl::vantrel
