// The walk behind vantrel-send --tree: reads the outline of each application with the
// requests of the browser's crawl (each application's "Name", its "Window" count, each
// window's "Title", the "View" counts and each view's "InternalName", one level deeper each
// time), or, where the application lists the outline suite in 'SUIT', with outline requests
// that each return a whole subtree. It passes over what the browser passes over (an
// application that does not tell its name; a window whose reply holds no title is listed
// without one) and marks in the outline whatever else it could not read: a request that went
// unanswered or failed, a refusal ('MNOT'), and whatever the bounds below leave out.
//
// Threading: WalkApplications runs kTreeWorkers threads of its own, which share one queue of
// work and end before it returns; each request is a synchronous send from one of them. Nothing
// is kept afterwards.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <sys/types.h>

#include "Tree.h"
#include "messaging/Codes.h"
#include "messaging/Outline.h"

namespace zyl::vantrel {

// Bounds that no application can push past. Each is far above what a real application has;
// past it, what is left out is marked.
// Views below a window: a real interface nests far less, and a peer that answers every view
// count with 1 cannot keep the walk going for ever.
inline constexpr int kMaxViewDepth = 64;
// Children listed of one object: a table of 10,000 rows (five times the largest seen, 2,001)
// is listed, while a spreadsheet's 2^31 cells cost no more than 10,000 requests and are
// reported as truncated instead of walked.
inline constexpr int32_t kMaxTreeChildren = 10000;
// Objects in one application's outline: 12 times the largest desktop application seen (a
// browser with 8,405 accessible objects), and well under 100 MB of memory, so that a peer
// claiming two views at every level cannot drive the walk towards 2^64 requests.
inline constexpr size_t kMaxTreeNodes = 100000;
// One application's walk: a whole large application takes a few seconds; a peer that answers
// slowly but never stops cannot hold the walk for longer than this.
inline constexpr std::chrono::seconds kMaxTreeTime{60};
// Requests in flight at once, across all applications: a platform send is synchronous, so a
// few threads keep several applications and subtrees busy without flooding any one of them.
inline constexpr int kTreeWorkers = 4;

struct TreeLimits {
    int maxViewDepth = kMaxViewDepth;
    int32_t maxChildren = kMaxTreeChildren;
    size_t maxNodes = kMaxTreeNodes;
    std::chrono::milliseconds maxTime = kMaxTreeTime;
    // What one outline request asks for at most: levels below its object and nodes. What a
    // reply leaves out is asked for with more requests.
    int32_t outlineDepth = zyl::kMaxOutlineDepth;
    int32_t outlineLimit = zyl::kMaxOutlineNodes;
};

// Which requests the walk uses.
enum class TreeRequests {
    kOutlineWhereListed,  // outline requests where 'SUIT' lists the outline suite
    kPerNode,             // the crawl's requests everywhere
};

// What the walk learnt of one application.
struct AppWalk {
    AppTree tree;
    // False when it did not tell its name: it is then left out of the outline, as in the
    // browser, and `failure` says why (kErrBadType for a reply without a name).
    bool named = false;
    zyl::status_t failure = zyl::kOk;
    bool usedOutline = false;  // it listed the outline suite and was asked with it
};

// Walks the applications `pids`, each request with `timeoutUs` for its delivery and for its
// reply; the result in the order of `pids`.
std::vector<AppWalk> WalkApplications(const std::vector<pid_t>& pids, int64_t timeoutUs,
                                      const TreeLimits& limits = {},
                                      TreeRequests requests = TreeRequests::kOutlineWhereListed);

}  // namespace zyl::vantrel
