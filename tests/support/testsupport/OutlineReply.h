// An outline reply as tests read it: one node a row, in the reply's preorder, and its
// "truncated" flag.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messaging/Message.h"

namespace zyl::test {

// One node of an outline, as its fields give it.
struct OutlineNode {
    std::string name;
    std::string kind;
    int32_t level;
    int32_t count;
    bool complete;
    bool operator==(const OutlineNode&) const = default;
};

std::ostream& operator<<(std::ostream& out, const OutlineNode& n);

struct Outline {
    std::vector<OutlineNode> nodes;
    bool truncated = false;
};

// Reads an 'OUTL' result, checking that its fields are of one length and of their types.
::testing::AssertionResult ReadOutline(const Message& reply, Outline* out);

}  // namespace zyl::test
