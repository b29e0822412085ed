// The Inspector's window: the tree of every running application on the left; on the right the
// properties of the selected object above the composer. Every request is made by the
// Fetcher's workers; their results come back to this window's thread as messages, so the
// window answers the keyboard and the mouse whatever the applications do.
//
// Keys (beside Tab, Shift+Tab, type-ahead in the lists and Ctrl+W): F5 refreshes the selected
// subtree (the list of applications when nothing is selected); Ctrl+F goes to the search
// field; F3 loads every node not loaded yet so that the search sees all; Ctrl+E loads the whole
// subtree of the selection; Ctrl+1, Ctrl+2, Ctrl+3 go to the tree, the properties and the
// composer; Ctrl+Enter sends the composer's message; Ctrl+Shift+C and Ctrl+Shift+J copy it as
// a vantrel-send line and in its --json form; Ctrl+H outlines the selection on screen again;
// Ctrl+M turns the composer between its two forms (specifier rows, messenger). Enter on a
// property row edits its value in place (Enter sends, Escape cancels) or runs its action.
//
// Ownership: created with new; deletes itself when it closes, its workers stopped first.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "DataValue.h"
#include "Fetcher.h"
#include "InspectTree.h"
#include "MessageBuilder.h"
#include "PropertyList.h"
#include "RegistryWatch.h"
#include "interface/Window.h"

namespace zyl {
class Box;
class Button;
class ColumnListView;
class MenuField;
class TextControl;
class TextView;
}  // namespace zyl

namespace zyl::vantrel {

struct AimResult;
struct PropertyResult;
struct ExchangeResult;

// What the Inspector opens on: an application (pid 0: none) and rows below it.
struct InspectStart {
    pid_t pid = 0;
    std::vector<SpecifierRow> rows;
    bool loadAll = false;  // load every application's whole tree at once, as F3 does
};

class InspectorWindow : public zyl::Window {
public:
    // The window's size at first: the tree and the properties side by side, each wide enough
    // for its columns.
    static constexpr float kWidth = 1100;
    static constexpr float kHeight = 680;

    explicit InspectorWindow(const InspectStart& start);
    ~InspectorWindow() override;

    void MessageReceived(zyl::Message* msg) override;
    void DispatchMessage(zyl::Message* msg, zyl::Handler* target) override;
    bool QuitRequested() override;

private:
    void Dispatch(zyl::Message* msg, zyl::Handler* target);
    // Queues a worker's job, counting it so that the end of a whole load is known.
    bool Submit(Fetcher::Job job);
    void LoadFinished();
    void BuildViews();
    void Layout();
    void HandleShortcut(const std::string& name);

    // The tree.
    void ShowTree();
    // Asks for the tree to be shown again after the messages already queued.
    void PostShowTree();
    void AppsChanged(const zyl::Message& msg);
    void AskFacts(NodeId id);
    // Asks, behind every other request, what a node shows beside its name and count: its kind
    // when the facts had none, its label when it is nameless.
    void AskDetails(NodeId id);
    void DetailsCame(const zyl::Message& msg);
    void DetailsFinished();
    // Answers the window still waits for (tree, properties, exchanges, details).
    bool AnswersPending() const;
    void LoadChildren(NodeId id, int32_t depth);
    void Refresh(NodeId id);
    void LoadEverything(NodeId under);
    // Enter in the search field: the first match selected, loading what is not loaded first.
    void FindFirst(bool mayLoad);
    void FactsCame(const zyl::Message& msg);
    void ChildrenCame(const zyl::Message& msg);
    void OutlineCame(const zyl::Message& msg);
    void Expanded(int32_t row, bool expanded);
    void SelectionMoved();
    void ShowTitle();
    NodeId SelectedNode() const;
    void SelectNode(NodeId id);

    // The properties.
    void FetchProperties(NodeId id);
    void PropertiesCame(const zyl::Message& msg);
    void ShowProperties();
    void PropertySelected();
    // The property row selected, while its object is still in the tree; else null.
    const PropertyRow* SelectedProperty() const;
    // Opens the editor in the value cell of the selected property row, when it can be set.
    void EditValue();
    // The editor closed: a confirmed text is set, with the property's type.
    void ValueEdited(const zyl::Message& msg);
    void RunAction();
    // Sends `command` (set, with `value` typed as the property takes it; or execute) for the
    // property `row` of the object shown; one that cannot be built is not sent, and the
    // status line and the transcript say why.
    void SendPropertyRequest(const PropertyRow& row, uint32_t command, const std::string* value);
    void ChangeCame(const zyl::Message& msg);
    // Sends `msg` to `pid` from the fetcher as the exchange `what`; the reply comes back to the
    // window in a message of `done` that names it, and TakeExchange hands it over once.
    void StartExchange(const zyl::Messenger& target, const zyl::Message& msg, std::string what,
                       uint32_t done);
    std::shared_ptr<ExchangeResult> TakeExchange(const zyl::Message& msg);
    void Outline(const zyl::Message& msg);

    // The composer.
    void FillComposer();
    bool ComposerRequest(uint32_t* command, std::vector<SpecifierRow>* rows,
                         std::vector<DataValue>* data, std::string* error) const;
    void Send();
    void SendCame(const zyl::Message& msg);
    void CopyCommand(bool json);
    // The composer's two forms: the object's path as specifier rows, or the messenger that
    // path resolves to with only the rows below it.
    void SetAimForm(bool messenger);
    // Asks (on a worker) for the messenger of the object `id`, as the browser does for an entry.
    void ResolveAim(NodeId id);
    void AimResolved(const zyl::Message& msg);
    void ShowAim();
    static std::string MessengerText(const zyl::Messenger& messenger);

    void Say(const std::string& text);
    void AppendTranscript(const std::string& text);

    InspectStart fStart;
    bool fStartApplied = false;
    InspectTree fTree;
    std::vector<TreeRow> fShown;
    NodeId fSelected = 0;
    std::string fFilter;
    uint64_t fPropertyGeneration = 0;
    NodeId fPropertiesOf = 0;
    pid_t fPropertiesPid = 0;
    std::vector<PropertyRow> fProperties;
    int32_t fPropertySelection = -1;
    std::string fEditingName;  // the property whose value cell is open for editing
    bool fComposerEdited = false;
    std::string fLastAction;
    // A whole load (F3, Ctrl+E, --load-all) ends when every job asked for has been answered.
    bool fLoadingAll = false;
    uint64_t fSubmitted = 0;
    uint64_t fHandled = 0;
    // Details (kinds, labels) are counted apart: a load is shown before they have all come.
    uint64_t fDetailsSubmitted = 0;
    uint64_t fDetailsHandled = 0;
    bool fDetailsTimed = false;  // a whole load was told; the end of its details is to come
    std::string fLoadText;
    std::chrono::steady_clock::time_point fLoadStart;
    int64_t fLongestDispatchUs = 0;
    // Showing a tree of thousands of rows again costs a few milliseconds: while answers come,
    // it is done at most this often, so the window keeps up with them and with the user.
    static constexpr std::chrono::milliseconds kShowInterval{100};
    bool fShowPosted = false;
    bool fFindPending = false;  // a search waits for a whole load to pick its first match
    bool fShowDeferred = false;
    std::chrono::steady_clock::time_point
        fLastShow;  // the window thread's longest message since the load began  // a set or an action's outcome, shown until the values come
    std::vector<NodeId> fDeepLoads;  // subtrees being loaded whole
    bool fExpandDeep = false;        // and expanded as they come (Ctrl+E, --load-all)
    std::map<uint64_t, std::shared_ptr<PropertyResult>> fPendingProperties;
    std::map<uint64_t, std::shared_ptr<ExchangeResult>> fPendingExchanges;
    uint64_t fExchangeToken = 0;
    // The composer's messenger form: the object resolved (0 for none yet), its messenger.
    bool fMessengerForm = false;
    NodeId fAimNode = 0;
    zyl::Messenger fAimMessenger;
    bool fAimResolved = false;
    std::string fAimFailure;
    uint64_t fAimGeneration = 0;
    std::map<uint64_t, std::shared_ptr<AimResult>> fPendingAims;

    zyl::TextControl* fSearch = nullptr;
    zyl::Button* fLoadAll = nullptr;
    zyl::Box* fStatus = nullptr;
    zyl::ColumnListView* fTreeView = nullptr;
    zyl::Box* fPropertiesTitle = nullptr;
    zyl::ColumnListView* fPropertyView = nullptr;
    zyl::Box* fPropertyHint = nullptr;
    zyl::Button* fEdit = nullptr;
    zyl::Button* fRun = nullptr;
    zyl::MenuField* fCommand = nullptr;
    zyl::MenuField* fAim = nullptr;
    zyl::Box* fRowsLabel = nullptr;
    zyl::TextView* fRowsText = nullptr;
    zyl::TextControl* fData = nullptr;
    zyl::Button* fSend = nullptr;
    zyl::Button* fCopy = nullptr;
    zyl::Button* fCopyJson = nullptr;
    zyl::TextView* fTranscript = nullptr;
    zyl::View* fLeft = nullptr;
    zyl::View* fTop = nullptr;
    zyl::View* fBottom = nullptr;

    // Last: stopped first when the window goes, before the views they post to.
    std::unique_ptr<Fetcher> fFetcher;
    std::unique_ptr<RegistryWatch> fWatch;
};

}  // namespace zyl::vantrel
