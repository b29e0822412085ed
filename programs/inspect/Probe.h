// The Inspector's requests to other applications, each a short series of synchronous sends
// made on a worker thread (never on the window's): what a node is (its name, kind and child
// count), the outline of a subtree in one request, and the value of a property. Each returns
// what it learnt with the time the target took, so that a slow or hung target shows as such.
//
// Threading: any thread; free of shared state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

#include "MessageBuilder.h"
#include "messaging/Codes.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"

namespace zyl::vantrel {

// The suite a target lists in 'SUIT' when it answers the outline request.
inline constexpr const char* kOutlineSuite = "suite/vnd.Zyl-outline";
// The prefix of the platform's suite names; a node's kind is its first suite's name after it.
inline constexpr const char* kSuitePrefix = "suite/vnd.Zyl-";

// What one node of the tree is.
struct NodeFacts {
    zyl::status_t status = zyl::kOk;  // the first request that failed, kOk if none did
    std::string name;
    std::string kind;       // empty when not asked (see DescribeNode's `askSuites`)
    std::string label;      // a nameless node's "Label", where it has one (NodeDetails)
    int32_t count = -1;     // children (windows of an application, views below); -1 unknown
    bool outline = false;   // it lists the outline suite
    int64_t elapsedUs = 0;  // the longest single request
};

// The property that names a node's children, and the one that gives a node's name: an
// application's children are its "Window"s, named by "Title"; a window's and a view's are
// "View"s, named by "InternalName". `depth` 0 is the application.
const char* ChildProperty(size_t depth);
const char* NameProperty(size_t depth);

// The message for `command` aimed at the object of `rows` with `property` (direct) asked
// for; with an empty `property`, the object itself ('SUIT'). False with the reason in
// *failure when a row's value does not parse (nothing is built then).
bool BuildRequest(uint32_t command, const std::vector<SpecifierRow>& rows,
                  const std::string& property, zyl::Message* msg, std::string* failure);

// One synchronous request to the application `pid`, both time-outs `timeoutUs`; *elapsedUs
// gets the time it took. An 'MNOT' reply is kOk here (the reply tells).
zyl::status_t Ask(pid_t pid, const zyl::Message& msg, zyl::Message* reply, int64_t timeoutUs,
                  int64_t* elapsedUs);
// The same through `target`: an application, or one handler (a window, a view) inside it.
zyl::status_t Ask(const zyl::Messenger& target, const zyl::Message& msg, zyl::Message* reply,
                  int64_t timeoutUs, int64_t* elapsedUs);

// Asks the object of `rows` (depth = rows.size()) its name and child count, and with
// `askSuites` first its suites (its kind, and whether it answers the outline request). Without
// them, an object that is not there is told by the refusal of its name (any error but
// kErrBadScriptSyntax, which an object without the name property gives).
NodeFacts DescribeNode(pid_t pid, const std::vector<SpecifierRow>& rows, int64_t timeoutUs,
                       bool askSuites = true);

// What is shown of a node beside its name and count, asked for after the tree is there: its
// kind from 'SUIT' (with `askKind`) and, for a nameless node (`askLabel`), its "Label", which
// a bridged node answers with its accessible name or the name of the object that labels it.
struct NodeDetails {
    zyl::status_t status = zyl::kOk;
    std::string kind;
    std::string label;
    int64_t elapsedUs = 0;
};
NodeDetails DescribeDetails(pid_t pid, const std::vector<SpecifierRow>& rows, bool askKind,
                            bool askLabel, int64_t timeoutUs);

// The kind of a node from its 'SUIT' reply: the first suite's name after kSuitePrefix, or the
// whole name when it has another prefix; "" for none.
std::string KindFromSuites(const zyl::Message& suites);
bool ListsSuite(const zyl::Message& suites, const char* suite);

// The outline request ('PGET' "Outline" with "depth") for the object of `rows`. kOk with the
// 'OUTL' message in *outline, or the failure (an 'MNOT' reply is kErrBadScriptSyntax, with
// its text in *failure).
zyl::status_t FetchOutline(pid_t pid, const std::vector<SpecifierRow>& rows, int32_t depth,
                           int64_t timeoutUs, zyl::Message* outline, std::string* failure,
                           int64_t* elapsedUs);

// The text of a refusal: "refused: " and the status text of its "error", then its "message".
std::string RefusalText(const zyl::Message& reply);

}  // namespace zyl::vantrel
