// The answer to the outline request ('PGET' of "Outline"): the nodes of an object's subtree in
// preorder, read from the reply's 'OUTL' message and checked, since a peer may send anything.
// Free of shared state (any thread).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "messaging/Codes.h"
#include "messaging/Outline.h"

namespace zyl {
class Message;
}

namespace zyl::vantrel {

// The request for the outline of the object that `path` reaches from the application (the
// specifiers' rows outermost first: "Window" 0, "View" 2, ...), `depth` levels and at most
// `limit` nodes.
zyl::Message MakeOutlineRequest(const std::vector<std::pair<const char*, int32_t>>& path,
                                int32_t depth, int32_t limit);

// Reads the reply's "result" (level 0 for the object asked for, 1 for its children, ...). kOk
// with the nodes; kErrBadData when the fields are missing, of
// other types or lengths, when the first node is not at level 0, when a level is negative or
// more than one below the node before it, or when a count is negative. `busy`, when given, is
// set to whether the reply says the application was still at work when the outline's time ran
// out ("busy" true): its incomplete nodes were not read in time rather than not answered.
zyl::status_t ReadOutline(const zyl::Message& reply, std::vector<zyl::OutlineNode>* nodes,
                          bool* busy = nullptr);

}  // namespace zyl::vantrel
