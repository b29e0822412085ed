// The Inspector's model of the tree: every running application with the windows and views
// loaded so far, each node with its name, kind, child count and whether what it holds is
// complete. Nodes are loaded lazily (a node's children come when it is expanded) and may be
// filled a level at a time (per-node answers) or a whole subtree at once (an outline reply).
// The model derives each node's specifier path from its place in the tree, and turns the tree
// into the rows the window shows, filtered by a search text.
//
// Threading: one thread (the Inspector window's); no requests are made here.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

#include "MessageBuilder.h"
#include "Probe.h"
#include "messaging/Codes.h"

namespace zyl {
class Message;
}

namespace zyl::vantrel {

using NodeId = uint64_t;

struct InspectNode {
    NodeId id = 0;
    NodeId parent = 0;  // 0 for an application
    pid_t pid = 0;
    int32_t index = -1;  // among its parent's children; -1 for an application
    size_t depth = 0;    // 0 application, 1 window, 2 and more views
    std::string name;
    std::string kind;
    std::string label;            // a nameless node's label, shown with its kind
    int32_t count = -1;           // the number of children; -1 while unknown
    bool described = false;       // name, kind and count have come
    bool childrenLoaded = false;  // every child node is there (possibly still undescribed)
    bool loading = false;         // a request for its children is out
    bool expanded = false;
    bool detailsAsked = false;  // its kind or label, missing after its facts, has been asked
    bool complete = true;       // false: its children could not (all) be read
    std::string failure;        // why it is incomplete, or why it could not be described
    std::vector<NodeId> children;
};

// An application's health, shown in the reply-time column.
struct AppHealth {
    int64_t lastUs = -1;   // the last request's time; -1 before any
    bool hung = false;     // its last request timed out
    bool outline = false;  // it answers the outline request
};

// One row of the shown tree.
struct TreeRow {
    NodeId id = 0;
    uint32_t level = 0;
    std::vector<std::string> cells;  // name, kind, children, reply time
    bool expandable = false;
    bool expanded = false;
    bool match = false;  // with a search: the node itself holds the text (not only below it)
};

class InspectTree {
public:
    // Applications: the registry's list now. New ones are added (undescribed), gone ones
    // removed with their subtrees; the order is the registry's. Returns the ids added.
    std::vector<NodeId> SetApplications(const std::vector<pid_t>& pids);

    const InspectNode* Find(NodeId id) const;
    InspectNode* Find(NodeId id);
    NodeId ApplicationOf(pid_t pid) const;
    const std::vector<NodeId>& Applications() const { return fApps; }
    const AppHealth& Health(pid_t pid) const;

    // The specifier rows that reach the node from its application, top to bottom: empty for
    // an application, then "Window" by index, then "View" by index at each level.
    std::vector<SpecifierRow> Rows(NodeId id) const;
    // The path as the text a person reads: "Window:index:0 / View:index:2".
    std::string PathText(NodeId id) const;

    // A node's facts came (or failed: it keeps what it had and is marked).
    void ApplyFacts(NodeId id, const NodeFacts& facts);
    // The node's children were counted: `count` child nodes are made, undescribed; any it
    // had go. Returns their ids in order.
    std::vector<NodeId> MakeChildren(NodeId id, int32_t count);
    // An outline reply for the subtree of `id`: its nodes replace the node's subtree. A node
    // whose count is larger than the children below it in the reply is left unloaded (it
    // loads when expanded); one marked not complete says so. kErrBadData for a malformed
    // reply (fields of unequal length, levels that skip), which changes nothing.
    zyl::status_t ApplyOutline(NodeId id, const zyl::Message& outline);
    // A request for the node's children failed with `status`: it is incomplete.
    void MarkIncomplete(NodeId id, zyl::status_t status, const std::string& why);
    // The time one request to `pid` took and how it ended.
    void NoteReply(pid_t pid, int64_t elapsedUs, zyl::status_t status);
    void SetOutlineSupport(pid_t pid, bool outline);

    // The shown rows: every application and, below each expanded node, its children. With a
    // `filter`, the nodes whose name or kind holds it (letters of either case alike) and their
    // ancestors, expanded or not, so that every loaded match shows.
    std::vector<TreeRow> ShownRows(const std::string& filter) const;
    // The nodes that a search must still load: described nodes with children not loaded yet
    // (depth-first), at most `limit` of them.
    std::vector<NodeId> Unloaded(size_t limit) const;

    // The text of the reply-time column: "4 ms", "0.3 ms", "hung 1.0 s", "" before any reply.
    static std::string TimeText(const AppHealth& health);
    // The name shown for a node: its name, or for a nameless one its kind in parentheses and
    // the text of its label in quotes where it has one.
    static std::string ShownName(const InspectNode& node);

private:
    NodeId NewNode(NodeId parent, pid_t pid, int32_t index, size_t depth);
    void RemoveSubtree(NodeId id);
    void RemoveChildren(InspectNode* node);
    void AddRows(NodeId id, uint32_t level, const std::string& filter,
                 std::vector<TreeRow>* rows) const;
    bool SubtreeMatches(NodeId id, const std::string& filter) const;
    TreeRow RowOf(const InspectNode& node, uint32_t level, bool expanded) const;

    std::map<NodeId, InspectNode> fNodes;
    std::vector<NodeId> fApps;
    std::map<pid_t, AppHealth> fHealth;
    NodeId fNext = 1;
};

}  // namespace zyl::vantrel
