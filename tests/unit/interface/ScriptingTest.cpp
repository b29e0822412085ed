// Picking an element by a specifier: the rule every "View", "Item" and "MenuItem" lookup of
// the toolkit uses.
#include <climits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "CaseName.h"
#include "interface/ScriptingSupport.h"

namespace zyl::test {
namespace {

// Builds specifier messages by hand and checks what PickElement makes of them: an element's index,
// or -1 with a status and a reason. Each table row becomes one parameterized run over the same
// three names. Two plain tests follow: one for the wording of an out-of-range reason, one for the
// error reply that ReplyResult sends for a value too large, caught by a reply target that keeps
// it.
struct PickCase {
    const char* name;
    uint32_t form;
    // False leaves the index field out of the message. That is not the same as an index of 0: with
    // kIndexSpecifier the first is a syntax error, the second picks the first element.
    bool hasIndex;
    int32_t index;
    const char* text;  // name specifier's text, or nullptr for none
    int32_t expected;  // -1: refused
    // Compared only when `expected` is negative.
    status_t error;
};

// Three elements named "a", "b", "a".
const PickCase kPickCases[] = {
    {"first by index", kIndexSpecifier, true, 0, nullptr, 0, kOk},
    {"last by index", kIndexSpecifier, true, 2, nullptr, 2, kOk},
    {"past the end", kIndexSpecifier, true, 3, nullptr, -1, kErrBadIndex},
    {"negative index", kIndexSpecifier, true, -1, nullptr, -1, kErrBadIndex},
    {"lowest index", kIndexSpecifier, true, INT32_MIN, nullptr, -1, kErrBadIndex},
    {"reverse 0 is the last", kReverseIndexSpecifier, true, 0, nullptr, 2, kOk},
    {"reverse 2 is the first", kReverseIndexSpecifier, true, 2, nullptr, 0, kOk},
    {"reverse past the start", kReverseIndexSpecifier, true, 3, nullptr, -1, kErrBadIndex},
    {"reverse lowest", kReverseIndexSpecifier, true, INT32_MIN, nullptr, -1, kErrBadIndex},
    {"reverse highest", kReverseIndexSpecifier, true, INT32_MAX, nullptr, -1, kErrBadIndex},
    {"index without a field", kIndexSpecifier, false, 0, nullptr, -1, kErrBadScriptSyntax},
    {"first of two names", kNameSpecifier, false, 0, "a", 0, kOk},
    {"second name", kNameSpecifier, false, 0, "b", 1, kOk},
    {"unknown name", kNameSpecifier, false, 0, "c", -1, kErrNameNotFound},
    {"empty name", kNameSpecifier, false, 0, "", -1, kErrNameNotFound},
    {"name without a field", kNameSpecifier, false, 0, nullptr, -1, kErrBadScriptSyntax},
    {"range is not a pick", kRangeSpecifier, true, 0, nullptr, -1, kErrBadScriptSyntax},
    {"direct is not a pick", kDirectSpecifier, false, 0, nullptr, -1, kErrBadScriptSyntax},
};

class PickTest : public ::testing::TestWithParam<PickCase> {};

TEST_P(PickTest, PicksOrRefusesWithAReason)
{
    const PickCase& c = GetParam();
    Message spec(c.form);
    ASSERT_EQ(kOk, spec.AddString(kPropertyField, "View"));
    if (c.hasIndex) {
        ASSERT_EQ(kOk, spec.AddInt32(kIndexField, c.index));
    }
    if (c.text) {
        // An empty string is still added, so "empty name" ends in kErrNameNotFound, while nullptr
        // adds no field and ends in kErrBadScriptSyntax.
        ASSERT_EQ(kOk, spec.AddString(kNameField, c.text));
    }
    const char* names[] = {"a", "b", "a"};
    status_t error = kOk;
    std::string why;
    // The callback indexes `names` unchecked, so PickElement must refuse an index outside 0 to 2
    // before asking for its name.
    const int32_t got = scripting::PickElement(
        spec, int32_t(c.form), 3, [&](int32_t i) { return std::string(names[i]); }, "view", &error,
        &why);
    EXPECT_EQ(got, c.expected);
    if (c.expected < 0) {
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(why.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Specifiers, PickTest, ::testing::ValuesIn(kPickCases), CaseName());

TEST(PickTest, TheReasonNamesTheIndexAndTheCount)
{
    Message spec(kIndexSpecifier);
    ASSERT_EQ(kOk, spec.AddInt32(kIndexField, 9));
    status_t error;
    std::string why;
    EXPECT_EQ(scripting::PickElement(
                  spec, kIndexSpecifier, 2, [](int32_t) { return ""; }, "view", &error, &why),
              -1);
    // The noun comes from the "view" argument, with an s added for the count of 2.
    EXPECT_EQ(why, "view index 9 is out of range (2 views)");
}

// Keeps the one answer it gets.
class KeptAnswer : public ReplyTarget {
public:
    status_t Reply(const Message& reply) override
    {
        fReply = reply;
        fReplied = true;
        return kOk;
    }
    bool Replied() const override { return fReplied; }

    Message fReply;
    bool fReplied = false;
};

// A value past the 16 MiB frame cap cannot travel: the sender is told so rather than getting
// a reply without its value.
TEST(ReplyResultTest, ATextPastTheFrameCapIsAnsweredWithTheReason)
{
    // The test holds its own reference, so the answer can still be read whatever becomes of the
    // request's.
    auto target = std::make_shared<KeptAnswer>();
    Message request(kGetProperty);
    request.SetReplyTarget(target);
    // (16 << 20) + 1 is 16777217 characters: the text alone is one byte over the cap, before any
    // field or header is counted.
    scripting::ReplyResult(&request, std::string((16u << 20) + 1, 't'));
    ASSERT_TRUE(target->fReplied);
    EXPECT_EQ(target->fReply.what, kMessageNotUnderstood);
    int32_t error = kOk;
    ASSERT_EQ(kOk, target->fReply.FindInt32(kErrorField, &error));
    EXPECT_EQ(error, kErrTooLarge);
    std::string text;
    ASSERT_EQ(kOk, target->fReply.FindString(kMessageField, &text));
    EXPECT_EQ(text, "the value is too large to send");
}

}  // namespace
}  // namespace zyl::test
