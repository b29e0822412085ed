// The outline request: 'PGET' of the direct property "Outline" returns, in one reply, the
// object it is aimed at and its descendants to a depth, as a preorder list of nodes (name,
// kind, level, child count, completeness). docs/protocol.md describes the wire form.
//
// This module holds what every answerer shares: reading the request's "depth" and "limit",
// building the 'OUTL' result within its limits, the suite entry of 'SUIT', and the
// application object's answer, which asks each window for its own outline in that window's
// thread and waits for them together, for at most kOutlineWindowWait. The toolkit answers
// for windows and views (interface/Outline.h).
//
// Threading: an OutlineBuilder belongs to the thread that fills it. AnswerApplicationOutline
// runs in the application's thread and releases its looper locks while it waits.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "messaging/Codes.h"
#include "messaging/Message.h"
#include "messaging/ScriptSuite.h"

namespace zyl {

class Handler;

inline constexpr const char* kOutlineProperty = "Outline";
inline constexpr const char* kOutlineSuite = "suite/vnd.Zyl-outline";
// The what code of the result.
constexpr uint32_t kOutlineWhat = FourCC("OUTL");
// An optional 'BOOL' of the 'OUTL' message: true when the application was still at work when its
// outline's time ran out, so the nodes marked "complete" false were not read in time (not left
// unanswered by an application that stopped).
inline constexpr const char* kOutlineBusyField = "busy";

// Most nodes in one reply, and the default "limit": a reply of this many nodes with names of
// ordinary length stays a few MiB, well inside one frame.
constexpr int32_t kMaxOutlineNodes = 100000;
// Deepest "depth" taken; a larger one is taken as this. As deep as a message may nest, and
// far deeper than any real view tree, so a hostile depth cannot make the walk recurse on.
constexpr int32_t kMaxOutlineDepth = 64;
// Most bytes of names and kinds in one reply: nodes past it are cut (and the outline marked
// truncated), so that long names cannot push the reply past the 16 MiB frame.
constexpr size_t kMaxOutlineTextBytes = 8u << 20;
// How long the application waits for its windows' outlines, all together: a window busy for
// longer is listed as incomplete, so the reply comes well inside a client's one-second
// reply time-out whatever a window is doing.
constexpr auto kOutlineWindowWait = std::chrono::milliseconds(250);

// The request's parameters, as given or defaulted, and clamped to the maxima.
struct OutlineRequest {
    int32_t depth = 1;
    int32_t limit = kMaxOutlineNodes;
};

// True for 'PGET' of the direct "Outline": what a handler's ResolveSpecifier takes as its own.
bool IsOutlineRequest(const Message& msg, int32_t kind, const char* property);
// The same for the current specifier of a message being answered (MessageReceived).
bool IsOutlineRequest(const Message& msg);

// Reads "depth" and "limit". A negative depth, a limit below 1 or a field of another type
// than int32 gives kErrBadValue with *why saying which and why.
status_t ReadOutlineRequest(const Message& msg, OutlineRequest* out, std::string* why);

// One node of an outline.
struct OutlineNode {
    std::string name;
    std::string kind;
    int32_t level = 0;
    int32_t count = 0;  // the node's exact number of children, present in the outline or not
    bool complete = true;
};

// Collects the nodes of one reply in preorder, within the request's limit and
// kMaxOutlineTextBytes, and remembers whether anything that exists was left out.
class OutlineBuilder {
public:
    explicit OutlineBuilder(const OutlineRequest& request);

    int32_t Depth() const { return fDepth; }
    int32_t Size() const { return int32_t(fNodes.size()); }
    // How many more nodes the limit allows.
    int32_t Remaining() const { return fLimit - Size(); }
    // No more nodes are added.
    bool Full() const;

    // Adds a node. False, and the outline marked truncated, when it does not fit (then no
    // later node is added either); the first node always fits.
    bool Add(OutlineNode node);
    // Adds a node whose `count` children lie at level + 1, and returns whether the walk is
    // to add them: false (the outline marked truncated when there are any) when that level
    // is below the depth, or when the node itself did not fit.
    bool AddAndDescend(OutlineNode node);
    // Something that exists was left out.
    void MarkTruncated() { fTruncated = true; }

    // Adds the nodes of an 'OUTL' result `levelOffset` levels deeper, as far as they fit,
    // taking over its truncation. kErrBadData, with nothing added, for a malformed one.
    status_t Append(const Message& outline, int32_t levelOffset);

    // The 'OUTL' message: "name", "kind", "level", "count", "complete" (one value per node)
    // and "truncated".
    Message Build() const;

private:
    int32_t fDepth;
    int32_t fLimit;
    size_t fTextBytes = 0;
    bool fClosed = false;  // a node did not fit: nothing more is added
    bool fTruncated = false;
    std::vector<OutlineNode> fNodes;
};

// Answers an outline request: reads its parameters (refusing bad ones with 'MNOT' and
// kErrBadValue), lets `fill` add the nodes, and replies 'RPLY' with the result. Does nothing
// for a request that nobody waits for.
template <class Fill>
void AnswerOutline(Message* msg, Fill&& fill);

// The kind of a handler in an outline: the name of its most derived suite, without
// "suite/vnd.Zyl-" ("window", "button"). Found once per class from GetSupportedSuites
// (a handler's suites depend on its class alone), in the handler's own thread.
std::string OutlineKind(Handler& handler);

// The usage text of the "Outline" entry in 'SUIT'.
inline constexpr const char* kOutlineUsage =
    "Returns this object and its descendants in preorder ('OUTL': \"name\", \"kind\", "
    "\"level\", \"count\", \"complete\", \"truncated\"), to \"depth\" levels (default 1, "
    "at most 64) and at most \"limit\" nodes (default and most 100000).";

// The outline suite of a handler class that answers the request with `answer`: its one entry,
// "Outline", taken for 'PGET' with the direct specifier only. A handler resolves and answers
// with it before its own suite and lists it in 'SUIT' after its own suites, before the base
// handler suite.
template <class H>
ScriptSuite<H> MakeOutlineSuite(void (*answer)(H&, const ScriptRequest&))
{
    return ScriptSuite<H>(kOutlineSuite, {{.name = kOutlineProperty,
                                           .usage = kOutlineUsage,
                                           .types = {kMessageType},
                                           .ownCommandsOnly = true,
                                           .get = answer}});
}

// What the application knows of a window without touching it: its token and its title.
struct OutlineWindow {
    uint64_t token = 0;
    std::string title;
};

// The application's answer: itself, and for a depth of 1 or more its windows' own outlines,
// asked of every window at once and awaited together for at most kOutlineWindowWait. A
// window that does not answer in that time (busy, its queue full, closing) is listed by its
// title, with the kind "window", count 0 and "complete" false.
void AnswerApplicationOutline(Message* msg, Handler& application,
                              const std::vector<OutlineWindow>& windows);

namespace internal {
// Sends the refusal or the result of an outline request.
void ReplyOutlineRefused(Message* msg, const std::string& why);
void ReplyOutline(Message* msg, const OutlineBuilder& builder);
}  // namespace internal

template <class Fill>
void AnswerOutline(Message* msg, Fill&& fill)
{
    if (!msg->IsSourceWaiting())
        return;  // nobody to tell: the walk would be for nothing
    OutlineRequest request;
    std::string why;
    if (ReadOutlineRequest(*msg, &request, &why) != kOk) {
        internal::ReplyOutlineRefused(msg, why);
        return;
    }
    OutlineBuilder builder(request);
    fill(&builder);
    internal::ReplyOutline(msg, builder);
}

}  // namespace zyl
