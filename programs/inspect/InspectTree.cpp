/*
 * Keeps the loaded objects in one map from id to node, where parents and children refer to each
 * other by id, and turns them into display rows. Answers come in by two ways: ApplyFacts describes
 * one node, after which MakeChildren gives it blank children, while ApplyOutline replaces a whole
 * subtree from one reply. Both set the flags (described, childrenLoaded, loading, complete) by
 * which RowOf words a row and Unloaded picks what to load next. Reply times and outline support
 * are held per process, apart from the nodes, so they survive the replacement of a subtree.
 */
#include "InspectTree.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>

#include "messaging/Message.h"

namespace zyl::vantrel {

namespace {

// Holds `needle` (already lower case) with ASCII letters of either case alike.
bool Holds(const std::string& text, const std::string& needle)
{
    if (needle.empty())
        return true;
    std::string lower = text;
    // The cast matters for bytes above 127: tolower is undefined for a negative char.
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower.find(needle) != std::string::npos;
}

std::string Lower(const std::string& text)
{
    std::string lower = text;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

}  // namespace

std::vector<NodeId> InspectTree::SetApplications(const std::vector<pid_t>& pids)
{
    std::vector<NodeId> added;
    std::vector<NodeId> apps;
    for (pid_t pid : pids) {
        // Looks in the old fApps, which is replaced only at the end, so a process that is still
        // running keeps its node, its id and all that was loaded below it.
        NodeId id = ApplicationOf(pid);
        if (id == 0) {
            id = NewNode(0, pid, -1, 0);
            added.push_back(id);
        }
        apps.push_back(id);
    }
    for (NodeId old : fApps) {
        if (std::find(apps.begin(), apps.end(), old) == apps.end()) {
            // The health goes first, while the node that tells the pid still exists. Without this,
            // a later process given the same pid would start with the old one's reply time and
            // outline support.
            fHealth.erase(fNodes[old].pid);
            RemoveSubtree(old);
        }
    }
    fApps = std::move(apps);
    return added;
}

NodeId InspectTree::NewNode(NodeId parent, pid_t pid, int32_t index, size_t depth)
{
    InspectNode node;
    // Ids count up from 1 and are not reused, so an answer for a removed node finds nothing, and 0
    // is free to mean no node.
    node.id = fNext++;
    node.parent = parent;
    node.pid = pid;
    node.index = index;
    node.depth = depth;
    const NodeId id = node.id;
    fNodes.emplace(id, std::move(node));
    return id;
}

const InspectNode* InspectTree::Find(NodeId id) const
{
    auto it = fNodes.find(id);
    return it == fNodes.end() ? nullptr : &it->second;
}

InspectNode* InspectTree::Find(NodeId id)
{
    auto it = fNodes.find(id);
    return it == fNodes.end() ? nullptr : &it->second;
}

NodeId InspectTree::ApplicationOf(pid_t pid) const
{
    for (NodeId id : fApps) {
        if (fNodes.at(id).pid == pid)
            return id;
    }
    return 0;
}

const AppHealth& InspectTree::Health(pid_t pid) const
{
    static const AppHealth kNone;
    auto it = fHealth.find(pid);
    return it == fHealth.end() ? kNone : it->second;
}

std::vector<SpecifierRow> InspectTree::Rows(NodeId id) const
{
    std::vector<SpecifierRow> rows;
    // Climbs from the node to its application, which adds no row itself, and turns the list round
    // afterwards. An unknown id gives the same empty list as an application, so callers that must
    // tell them apart use Find first.
    for (const InspectNode* node = Find(id); node != nullptr && node->parent != 0;
         node = Find(node->parent))
        rows.push_back({ChildProperty(node->depth - 1), 2, std::to_string(node->index)});
    std::reverse(rows.begin(), rows.end());
    return rows;
}

std::string InspectTree::PathText(NodeId id) const
{
    std::string text;
    for (const SpecifierRow& row : Rows(id)) {
        if (!text.empty())
            text += " / ";
        text += row.property + ":index:" + row.value;
    }
    return text;
}

void InspectTree::ApplyFacts(NodeId id, const NodeFacts& facts)
{
    InspectNode* node = Find(id);
    if (node == nullptr)
        return;
    NoteReply(node->pid, facts.elapsedUs, facts.status);
    if (node->depth == 0)
        SetOutlineSupport(node->pid, facts.outline);
    // On failure the name, count and children stay as they were; `described` is not set, so a node
    // that never answered still counts as undescribed.
    if (facts.status != zyl::kOk) {
        node->failure = zyl::StatusText(facts.status);
        node->complete = false;
        if (!facts.kind.empty())
            node->kind = facts.kind;
        return;
    }
    node->name = facts.name;
    node->kind = facts.kind;
    node->label = facts.label;
    node->count = facts.count;
    node->described = true;
    node->failure.clear();
    if (facts.count == 0)
        node->childrenLoaded = true;
}

void InspectTree::RemoveChildren(InspectNode* node)
{
    std::vector<NodeId> children = std::move(node->children);
    node->children.clear();
    for (NodeId child : children)
        RemoveSubtree(child);
}

void InspectTree::RemoveSubtree(NodeId id)
{
    auto it = fNodes.find(id);
    if (it == fNodes.end())
        return;
    // Moved out before the erase, which destroys the node together with its list.
    std::vector<NodeId> children = std::move(it->second.children);
    fNodes.erase(it);
    for (NodeId child : children)
        RemoveSubtree(child);
}

std::vector<NodeId> InspectTree::MakeChildren(NodeId id, int32_t count)
{
    std::vector<NodeId> made;
    InspectNode* node = Find(id);
    if (node == nullptr)
        return made;
    RemoveChildren(node);
    const pid_t pid = node->pid;
    const size_t depth = node->depth + 1;
    for (int32_t i = 0; i < count; ++i)
        made.push_back(NewNode(id, pid, i, depth));
    node = Find(id);  // the map holds nodes by value: the pointer stays valid, but be plain
    node->children = made;
    node->count = count;
    node->childrenLoaded = true;
    node->loading = false;
    node->complete = true;
    return made;
}

zyl::status_t InspectTree::ApplyOutline(NodeId id, const zyl::Message& outline)
{
    InspectNode* root = Find(id);
    if (root == nullptr)
        return zyl::kErrBadValue;
    zyl::type_code type = 0;
    int32_t n = 0;
    if (outline.GetInfo("level", &type, &n) != zyl::kOk || n < 1)
        return zyl::kErrBadData;
    struct Entry {
        std::string name, kind;
        int32_t level = 0, count = 0;
        bool complete = true;
    };
    // The whole reply is read and checked before the tree is touched, which is what lets a
    // malformed one leave the old subtree standing. Levels 0 1 2 1 pass; 0 2 skips a level and 0 1
    // 0 has a second root, so both are refused.
    std::vector<Entry> entries(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        Entry& e = entries[size_t(i)];
        if (outline.FindString("name", i, &e.name) != zyl::kOk ||
            outline.FindString("kind", i, &e.kind) != zyl::kOk ||
            outline.FindInt32("level", i, &e.level) != zyl::kOk ||
            outline.FindInt32("count", i, &e.count) != zyl::kOk ||
            outline.FindBool("complete", i, &e.complete) != zyl::kOk || e.count < 0)
            return zyl::kErrBadData;
        // The object first at level 0; each next node at most one level below the one before.
        if ((i == 0) != (e.level == 0) || e.level < 0 ||
            (i > 0 && e.level > entries[size_t(i - 1)].level + 1))
            return zyl::kErrBadData;
    }
    RemoveChildren(root);
    // The latest node at each level: a node's parent is the latest one a level above it.
    std::vector<NodeId> chain{id};
    std::vector<NodeId> order{id};
    for (int32_t i = 1; i < n; ++i) {
        // Cuts the chain back to the ancestors of this entry. For levels 0 1 2 1: the second entry
        // goes below the root, the third below the second, and for the fourth the chain shrinks to
        // the root alone, making it the root's second child. The level check above guarantees that
        // this never grows the chain, which would put id 0 in as a parent.
        chain.resize(size_t(entries[size_t(i)].level));
        const NodeId parent = chain.back();
        InspectNode* p = Find(parent);
        const NodeId child = NewNode(parent, p->pid, int32_t(p->children.size()), p->depth + 1);
        Find(parent)->children.push_back(child);
        chain.push_back(child);
        order.push_back(child);
    }
    // Collected first and emptied after the loop: removing children inside it would erase nodes
    // that `order` still names. A node with count 5 of which 3 came is cut, and the 3 go too. The
    // list has outer nodes before inner ones, so an inner one may already be gone when its turn
    // comes, hence the Find below.
    std::vector<NodeId> cut;
    for (size_t i = 0; i < order.size(); ++i) {
        InspectNode* node = Find(order[i]);
        const Entry& e = entries[i];
        node->name = e.name;
        if (!e.kind.empty())
            node->kind = e.kind;
        node->count = e.count;
        node->described = true;
        node->loading = false;
        node->complete = e.complete;
        node->failure = e.complete ? "" : "incomplete";
        // A node whose children are all in the reply is loaded; one cut by the depth or the
        // limit loads them when expanded.
        node->childrenLoaded = int32_t(node->children.size()) == e.count;
        // Cut by the depth or the limit: its children load when it is expanded. One that
        // could not be read keeps what came, marked.
        if (!node->childrenLoaded && e.complete)
            cut.push_back(node->id);
    }
    for (NodeId c : cut) {
        if (InspectNode* node = Find(c))
            RemoveChildren(node);
    }
    return zyl::kOk;
}

void InspectTree::MarkIncomplete(NodeId id, zyl::status_t status, const std::string& why)
{
    InspectNode* node = Find(id);
    if (node == nullptr)
        return;
    node->loading = false;
    node->complete = false;
    node->failure = why.empty() ? zyl::StatusText(status) : why;
}

void InspectTree::NoteReply(pid_t pid, int64_t elapsedUs, zyl::status_t status)
{
    AppHealth& health = fHealth[pid];
    health.lastUs = elapsedUs;
    // Set anew by each reply, so one answer in time clears the mark of an earlier timeout.
    health.hung = status == zyl::kErrTimedOut;
}

void InspectTree::SetOutlineSupport(pid_t pid, bool outline)
{
    fHealth[pid].outline = outline;
}

std::string InspectTree::TimeText(const AppHealth& health)
{
    if (health.lastUs < 0)
        return std::string();
    char text[48];
    const double ms = double(health.lastUs) / 1000.0;
    // 340 us gives "0.3 ms", 42000 us gives "42 ms", and a request that timed out after 1000000 us
    // gives "not answering (1.0 s)".
    if (health.hung)
        std::snprintf(text, sizeof text, "not answering (%.1f s)", ms / 1000.0);
    else if (ms < 10)
        std::snprintf(text, sizeof text, "%.1f ms", ms);
    else
        std::snprintf(text, sizeof text, "%.0f ms", ms);
    return text;
}

std::string InspectTree::ShownName(const InspectNode& node)
{
    if (!node.name.empty())
        return node.name;
    // Nothing has come and nothing has failed: the answer is still awaited. After a failure the
    // parenthesised form below is used instead.
    if (!node.described && node.failure.empty())
        return "…";
    std::string shown = "(" + (node.kind.empty() ? std::string("unnamed") : node.kind) + ")";
    if (!node.label.empty())
        shown += " \"" + node.label + "\"";
    return shown;
}

TreeRow InspectTree::RowOf(const InspectNode& node, uint32_t level, bool expanded) const
{
    TreeRow row;
    row.id = node.id;
    row.level = level;
    row.expanded = expanded;
    // An unknown count (-1) also makes the row expandable, since children may yet be found.
    row.expandable = node.count != 0 || !node.described;
    std::string name = ShownName(node);
    if (node.depth == 0)
        name = std::to_string(node.pid) + "  " + name;
    // A count of 5 shows as "5", "5 (loading)" or "5 (incomplete)"; with the count unknown the
    // word stands alone. Incomplete wins over loading.
    std::string children = node.count < 0 ? "" : std::to_string(node.count);
    if (!node.complete)
        children += children.empty() ? "incomplete" : " (incomplete)";
    else if (node.loading)
        children += children.empty() ? "loading" : " (loading)";
    std::string time;
    if (node.depth == 0)
        time = TimeText(Health(node.pid));
    // The plain word "incomplete" is already told in the children cell; other reasons are added
    // after the reply time.
    if (!node.failure.empty() && node.failure != "incomplete")
        time += (time.empty() ? "" : "; ") + node.failure;
    row.cells = {name, node.kind, children, time};
    return row;
}

bool InspectTree::SubtreeMatches(NodeId id, const std::string& filter) const
{
    const InspectNode* node = Find(id);
    if (node == nullptr)
        return false;
    if (Holds(node->name, filter) || Holds(node->kind, filter))
        return true;
    for (NodeId child : node->children) {
        if (SubtreeMatches(child, filter))
            return true;
    }
    return false;
}

void InspectTree::AddRows(NodeId id, uint32_t level, const std::string& filter,
                          std::vector<TreeRow>* rows) const
{
    const InspectNode* node = Find(id);
    if (node == nullptr)
        return;
    if (filter.empty()) {
        rows->push_back(RowOf(*node, level, node->expanded));
        if (!node->expanded)
            return;
        for (NodeId child : node->children)
            AddRows(child, level + 1, filter, rows);
        return;
    }
    if (!SubtreeMatches(id, filter))
        return;
    // Under a filter, the children that lead to a match decide whether the row appears open. The
    // node's own `expanded` is left alone, so clearing the search brings back the tree as the user
    // had it.
    std::vector<NodeId> shown;
    for (NodeId child : node->children) {
        if (SubtreeMatches(child, filter))
            shown.push_back(child);
    }
    rows->push_back(RowOf(*node, level, !shown.empty()));
    rows->back().match = Holds(node->name, filter) || Holds(node->kind, filter);
    for (NodeId child : shown)
        AddRows(child, level + 1, filter, rows);
}

std::vector<TreeRow> InspectTree::ShownRows(const std::string& filter) const
{
    std::vector<TreeRow> rows;
    const std::string needle = Lower(filter);
    for (NodeId app : fApps)
        AddRows(app, 0, needle, &rows);
    return rows;
}

std::vector<NodeId> InspectTree::Unloaded(size_t limit) const
{
    std::vector<NodeId> found;
    std::function<void(NodeId)> walk = [&](NodeId id) {
        const InspectNode* node = Find(id);
        if (node == nullptr || found.size() >= limit)
            return;
        // Stops at the first unloaded node of a branch. Nodes already loading, and those marked
        // incomplete, are passed over, so that a search neither asks twice nor keeps repeating a
        // request that failed.
        if (node->described && !node->childrenLoaded && !node->loading && node->count != 0 &&
            node->complete) {
            found.push_back(id);
            return;
        }
        for (NodeId child : node->children)
            walk(child);
    };
    for (NodeId app : fApps)
        walk(app);
    return found;
}

}  // namespace zyl::vantrel
