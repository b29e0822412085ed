// Picking an element by a specifier: the rule every "View", "Item" and "MenuItem" lookup of
// the toolkit uses.
#include <climits>

#include <gtest/gtest.h>

#include "CaseName.h"
#include "interface/ScriptingSupport.h"

namespace zyl::test {
namespace {

struct PickCase {
    const char* name;
    uint32_t form;
    bool hasIndex;
    int32_t index;
    const char* text;  // name specifier's text, or nullptr for none
    int32_t expected;  // -1: refused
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
    spec.AddString(kPropertyField, "View");
    if (c.hasIndex)
        spec.AddInt32(kIndexField, c.index);
    if (c.text)
        spec.AddString(kNameField, c.text);
    const char* names[] = {"a", "b", "a"};
    status_t error = kOk;
    std::string why;
    const int32_t got = scripting::PickElement(
        spec, int32_t(c.form), 3, [&](int32_t i) { return std::string(names[i]); }, "view",
        &error, &why);
    EXPECT_EQ(got, c.expected);
    if (c.expected < 0) {
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(why.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Specifiers, PickTest, ::testing::ValuesIn(kPickCases),
                         CaseName());

TEST(PickTest, TheReasonNamesTheIndexAndTheCount)
{
    Message spec(kIndexSpecifier);
    spec.AddInt32(kIndexField, 9);
    status_t error;
    std::string why;
    EXPECT_EQ(scripting::PickElement(spec, kIndexSpecifier, 2, [](int32_t) { return ""; }, "view",
                                     &error, &why),
              -1);
    EXPECT_EQ(why, "view index 9 is out of range (2 views)");
}

}  // namespace
}  // namespace zyl::test
