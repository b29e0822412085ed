// The outline request as sent, and its answer read from whatever a peer sends.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OutlineReply.h"
#include "messaging/Message.h"

namespace {

using namespace zyl::vantrel;

using zyl::Message;

// Checks the outline request and feeds ReadOutline replies built from short rows. Reply spreads
// each row over parallel fields of a nested message, so a node is made up of the values at one
// index in all of them. The shape of the tree lies only in the order of the nodes and their
// levels. Tests that need a changed outline take it out of the reply, alter the copy and put it
// back into the emptied reply.
struct Row {
    const char* name;
    int32_t level;
    int32_t count;
    bool complete;
};

Message Reply(const std::vector<Row>& rows)
{
    Message outline(zyl::FourCC("OUTL"));
    for (const Row& row : rows) {
        // EXPECT is used here because a failing ASSERT returns without a value, which a function
        // returning a Message cannot do.
        EXPECT_EQ(outline.AddString("name", row.name), zyl::kOk);
        EXPECT_EQ(outline.AddString("kind", "view"), zyl::kOk);
        EXPECT_EQ(outline.AddInt32("level", row.level), zyl::kOk);
        EXPECT_EQ(outline.AddInt32("count", row.count), zyl::kOk);
        EXPECT_EQ(outline.AddBool("complete", row.complete), zyl::kOk);
    }
    // Added once for the whole outline, outside the loop, unlike the fields that hold one value
    // per node.
    EXPECT_EQ(outline.AddBool("truncated", false), zyl::kOk);
    Message reply(zyl::kReply);
    EXPECT_EQ(reply.AddMessage(zyl::kResultField, outline), zyl::kOk);
    return reply;
}

TEST(OutlineReply, TheRequestNamesTheObjectDepthAndLimit)
{
    const Message request = MakeOutlineRequest({{"Window", 1}, {"View", 2}}, 64, 500);
    EXPECT_EQ(request.what, zyl::kGetProperty);
    int32_t value = 0;
    ASSERT_EQ(request.FindInt32("depth", &value), zyl::kOk);
    EXPECT_EQ(value, 64);
    ASSERT_EQ(request.FindInt32("limit", &value), zyl::kOk);
    EXPECT_EQ(value, 500);
    // The outermost row on top, the property at the bottom.
    Message specifier;
    ASSERT_EQ(request.FindMessage("specifiers", 0, &specifier), zyl::kOk);
    EXPECT_EQ(specifier.what, zyl::kDirectSpecifier);
    std::string property;
    // Two rows and the property make three records, so index 2 is the last one added, the
    // outermost object.
    ASSERT_EQ(request.FindMessage("specifiers", 2, &specifier), zyl::kOk);
    ASSERT_EQ(specifier.FindString("property", &property), zyl::kOk);
    EXPECT_EQ(property, "Window");
}

TEST(OutlineReply, AWellFormedAnswerIsReadInPreorder)
{
    std::vector<zyl::OutlineNode> nodes;
    // Levels 0, 1, 2, 1 show that a node may go one level deeper than the one before or come back
    // up. The count is not checked against the nodes present: the last one says 3 and has no
    // children here. An empty name is accepted too.
    ASSERT_EQ(
        ReadOutline(
            Reply({{"app", 0, 2, true}, {"W", 1, 1, true}, {"V", 2, 0, false}, {"", 1, 3, true}}),
            &nodes),
        zyl::kOk);
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(nodes[1].name, "W");
    EXPECT_EQ(nodes[2].level, 2);
    EXPECT_FALSE(nodes[2].complete);
    EXPECT_EQ(nodes[3].count, 3);
}

TEST(OutlineReply, ItTellsWhetherTheApplicationWasBusyOnlyByABoolTrue)
{
    // The optional "busy": an outline whose time ran out while its application was at work.
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*add)(Message* outline);
        bool busy;
    };
    // Only a bool that is true counts. An int32 of 1 under the same name does not make the reply
    // invalid; it reads as not busy.
    const std::vector<Case> cases = {
        {"absent", [](Message*) {}, false},
        {"true", [](Message* o) { EXPECT_EQ(o->AddBool("busy", true), zyl::kOk); }, true},
        {"false", [](Message* o) { EXPECT_EQ(o->AddBool("busy", false), zyl::kOk); }, false},
        {"an int32", [](Message* o) { EXPECT_EQ(o->AddInt32("busy", 1), zyl::kOk); }, false},
    };
    for (const Case& c : cases) {
        Message reply = Reply({{"app", 0, 2, false}});
        Message outline;
        ASSERT_EQ(reply.FindMessage(zyl::kResultField, &outline), zyl::kOk);
        c.add(&outline);
        // The outline changed above is a copy, so it has to be put back. Without emptying the
        // reply first, the result field would hold the old outline ahead of the new one.
        reply.MakeEmpty();
        ASSERT_EQ(reply.AddMessage(zyl::kResultField, outline), zyl::kOk);
        std::vector<zyl::OutlineNode> nodes;
        // Starting from the opposite of the expected answer shows that ReadOutline sets the flag
        // in each case, also when the field is absent.
        bool busy = !c.busy;
        EXPECT_EQ(ReadOutline(reply, &nodes, &busy), zyl::kOk) << c.what;
        EXPECT_EQ(busy, c.busy) << c.what;
        EXPECT_EQ(nodes.size(), 1u) << c.what;
    }
}

TEST(OutlineReply, AnythingElseIsRefused)
{
    Message noResult(zyl::kReply);
    Message refused(zyl::kMessageNotUnderstood);
    Message otherWhat = Reply({{"a", 0, 0, true}});
    // The outline inside stays well formed, so only the what of the reply can be the reason for
    // refusing it.
    otherWhat.what = zyl::kMessageNotUnderstood;
    Message shortField = Reply({{"a", 0, 1, true}, {"b", 1, 0, true}});
    {
        Message outline;
        ASSERT_EQ(shortField.FindMessage(zyl::kResultField, &outline), zyl::kOk);
        // "kind" now has three values while the other node fields have two, so the values no
        // longer line up by index.
        ASSERT_EQ(outline.AddString("kind", "extra"), zyl::kOk);
        shortField.MakeEmpty();
        ASSERT_EQ(shortField.AddMessage(zyl::kResultField, outline), zyl::kOk);
    }
    Message wrongType(zyl::kReply);
    ASSERT_EQ(wrongType.AddString(zyl::kResultField, "outline"), zyl::kOk);
    // The first node must be at level 0 and each later one at level 1 or deeper, at most one below
    // the node before it. So 0 then 2 is refused, and so is a second 0, which would be another
    // root. A reply without any node is refused as well, not read as an empty tree.
    const std::vector<std::pair<const char*, Message>> cases = {
        {"no result", noResult},
        {"a refusal", refused},
        {"a reply of another what", otherWhat},
        {"fields of unequal length", shortField},
        {"a string result", wrongType},
        {"no node", Reply({})},
        {"a first node below level 0", Reply({{"a", 1, 0, true}})},
        {"a second node at level 0", Reply({{"a", 0, 1, true}, {"b", 0, 0, true}})},
        {"a level skipped", Reply({{"a", 0, 1, true}, {"b", 2, 0, true}})},
        {"a negative level", Reply({{"a", 0, 1, true}, {"b", -1, 0, true}})},
        {"a negative count", Reply({{"a", 0, -1, true}})},
    };
    for (const auto& [what, reply] : cases) {
        // The vector starts with one node, so finding it empty afterwards proves that a refusal
        // clears it and leaves no half-read outline.
        std::vector<zyl::OutlineNode> nodes(1);
        EXPECT_EQ(ReadOutline(reply, &nodes), zyl::kErrBadData) << what;
        EXPECT_TRUE(nodes.empty()) << what;
    }
}

}  // namespace
