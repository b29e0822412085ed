// Fault matching and the request log line: which rule a request meets, and how a request
// is written down.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Request.h"
#include "messaging/Message.h"

namespace zyl::peer {
namespace {

// Checks how a fault rule is matched against a request and how a request is written as a log line.
// Small builders make specifiers and requests by hand, while Rule sends its text through the real
// scenario parser, so the match table exercises parser and matcher together. Stacks are listed in
// the order they are added, the wanted property first and its outermost container last; rule paths
// read the same way, but the log line runs from the other end. The last test reads its stack out
// of a real Message instead.
SpecifierValue Direct(const char* property)
{
    SpecifierValue v;
    v.kind = kDirectSpecifier;
    v.property = property;
    return v;
}

// The kind is a parameter because forward and reverse indexes use the same field: Window[^1] is
// index 1 with kReverseIndexSpecifier.
SpecifierValue Index(const char* property, int32_t index, uint32_t kind = kIndexSpecifier)
{
    SpecifierValue v;
    v.kind = kind;
    v.property = property;
    v.index = index;
    return v;
}

SpecifierValue Named(const char* property, const char* name)
{
    SpecifierValue v;
    v.kind = kNameSpecifier;
    v.property = property;
    v.name = name;
    return v;
}

// The kind has no default here, so each caller says whether it means the forward or the reverse
// range.
SpecifierValue Ranged(const char* property, int32_t index, int32_t range, uint32_t kind)
{
    SpecifierValue v = Index(property, index, kind);
    v.range = range;
    return v;
}

SpecifierValue Id(const char* property, uint32_t id)
{
    SpecifierValue v;
    v.kind = kIdSpecifier;
    v.property = property;
    v.id = id;
    return v;
}

// Gives the first fault of the parsed text. A parse error is recorded as a test failure but does
// not stop the test, so an empty fault list yields a default rule rather than an access past the
// end.
FaultRule Rule(const std::string& line)
{
    Scenario s;
    ParseError error;
    EXPECT_EQ(ParseScenario(line, &s, &error), kOk) << error.message;
    return s.faults.empty() ? FaultRule{} : s.faults[0];
}

// The stack is taken by value and then moved, so the shared constant stacks can be passed in again
// and again. Without a target the request counts as sent to the application.
RequestInfo Request(uint32_t what, std::vector<SpecifierValue> specs,
                    TargetKind target = TargetKind::App, const char* name = "")
{
    RequestInfo r;
    r.what = what;
    r.specifiers = std::move(specs);
    r.target = target;
    r.targetName = name;
    return r;
}

struct MatchCase {
    const char* rule;
    RequestInfo request;
    bool matches;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter, which
// would otherwise appear as raw bytes.
void PrintTo(const MatchCase& c, std::ostream* os)
{
    *os << c.rule << " vs " << FormatLogLine(c.request);
}

class FaultMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(FaultMatch, Decides)
{
    const MatchCase& c = GetParam();
    EXPECT_EQ(Matches(Rule(c.rule), c.request), c.matches)
        << c.rule << " vs " << FormatLogLine(c.request);
}

// Reads as the Title of the window with index 1, the same order as the rule path Title Window[1].
const std::vector<SpecifierValue> kTitleOfWindow1 = {Direct("Title"), Index("Window", 1)};
// Three levels, so that wildcards have something in the middle to cover: in InternalName *
// Window[0] the * takes View[2], whereas InternalName * * * asks for four specifiers and fails.
const std::vector<SpecifierValue> kViewName = {Direct("InternalName"), Index("View", 2),
                                               Index("Window", 0)};

// A * in the path takes exactly one specifier of any kind, and ** takes a run of any length, also
// none: ** Title ** Window[1] ** matches a stack of two because all three runs are empty.
// Window[*] takes any kind of Window specifier, even a direct one. Index and range must both
// agree, so View[1:2] refuses index 1 with range 3. In a target, the * after window widens the
// name only, so a request to a view still fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, FaultMatch,
    ::testing::Values(
        MatchCase{"fault drop PGET Title Window[1]", Request(kGetProperty, kTitleOfWindow1), true},
        MatchCase{"fault drop PGET Title Window[0]", Request(kGetProperty, kTitleOfWindow1), false},
        MatchCase{"fault drop PCNT Title Window[1]", Request(kGetProperty, kTitleOfWindow1), false},
        MatchCase{"fault drop * Title Window[1]", Request(kCountProperties, kTitleOfWindow1), true},
        // The whole stack must match, not a part of it.
        MatchCase{"fault drop PGET Title", Request(kGetProperty, kTitleOfWindow1), false},
        MatchCase{"fault drop PGET Window[1]", Request(kGetProperty, kTitleOfWindow1), false},
        MatchCase{"fault drop PGET Title **", Request(kGetProperty, kTitleOfWindow1), true},
        MatchCase{"fault drop PGET ** Window[1]", Request(kGetProperty, kTitleOfWindow1), true},
        MatchCase{"fault drop PGET ** Title ** Window[1] **",
                  Request(kGetProperty, kTitleOfWindow1), true},
        MatchCase{"fault drop PGET InternalName ** Window[*]", Request(kGetProperty, kViewName),
                  true},
        MatchCase{"fault drop PGET InternalName * Window[0]", Request(kGetProperty, kViewName),
                  true},
        MatchCase{"fault drop PGET InternalName * * *", Request(kGetProperty, kViewName), false},
        MatchCase{"fault drop PGET Title Window[*]",
                  Request(kGetProperty, {Direct("Title"), Named("Window", "Doc")}), true},
        MatchCase{"fault drop PGET Title Window[*]",
                  Request(kGetProperty, {Direct("Title"), Direct("Window")}), true},
        MatchCase{"fault drop PGET Ti* Win*[*]", Request(kGetProperty, kTitleOfWindow1), true},
        // A bare property means the direct kind only.
        MatchCase{"fault drop PGET Title Window", Request(kGetProperty, kTitleOfWindow1), false},
        MatchCase{
            "fault drop PGET Title Window[^1]",
            Request(kGetProperty, {Direct("Title"), Index("Window", 1, kReverseIndexSpecifier)}),
            true},
        MatchCase{"fault drop PGET Title Window[^1]", Request(kGetProperty, kTitleOfWindow1),
                  false},
        MatchCase{"fault drop PGET Title Window[\"Doc*\"]",
                  Request(kGetProperty, {Direct("Title"), Named("Window", "Document")}), true},
        MatchCase{"fault drop PGET Title Window[\"Doc*\"]",
                  Request(kGetProperty, {Direct("Title"), Named("Window", "Inspector")}), false},
        MatchCase{"fault drop PGET View[1:2]",
                  Request(kGetProperty, {Ranged("View", 1, 2, kRangeSpecifier)}), true},
        MatchCase{"fault drop PGET View[1:2]",
                  Request(kGetProperty, {Ranged("View", 1, 3, kRangeSpecifier)}), false},
        MatchCase{"fault drop PGET View[^1:2]",
                  Request(kGetProperty, {Ranged("View", 1, 2, kReverseRangeSpecifier)}), true},
        MatchCase{"fault drop PGET View[^1:2]",
                  Request(kGetProperty, {Ranged("View", 1, 2, kRangeSpecifier)}), false},
        MatchCase{"fault drop PGET View[#4294967295]",
                  Request(kGetProperty, {Id("View", 0xffffffffu)}), true},
        MatchCase{"fault drop PGET View[#1]", Request(kGetProperty, {Id("View", 2)}), false},
        // No path: any stack, the empty one too. `-`: only the empty one.
        MatchCase{"fault drop SUIT", Request(kGetSupportedSuites, {}), true},
        MatchCase{"fault drop SUIT", Request(kGetSupportedSuites, kTitleOfWindow1), true},
        MatchCase{"fault drop SUIT -", Request(kGetSupportedSuites, {}), true},
        MatchCase{"fault drop SUIT -", Request(kGetSupportedSuites, {Direct("Messenger")}), false},
        MatchCase{"fault drop SUIT **", Request(kGetSupportedSuites, {}), true},
        // Where the request arrived.
        MatchCase{"fault drop at app PGET", Request(kGetProperty, {Direct("Name")}), true},
        MatchCase{"fault drop at app PGET",
                  Request(kGetProperty, {Direct("Title")}, TargetKind::Window, "W"), false},
        MatchCase{"fault drop at window \"Doc*\" PGET Title",
                  Request(kGetProperty, {Direct("Title")}, TargetKind::Window, "Document"), true},
        MatchCase{"fault drop at window \"Doc*\" PGET Title",
                  Request(kGetProperty, {Direct("Title")}, TargetKind::Window, "Inspector"), false},
        MatchCase{"fault drop at window * PGET Title",
                  Request(kGetProperty, {Direct("Title")}, TargetKind::View, "Title"), false},
        MatchCase{"fault drop at view Editor PGET",
                  Request(kGetProperty, {Direct("InternalName")}, TargetKind::View, "Editor"),
                  true}));

TEST(FaultFind, FirstMatchingRuleWins)
{
    Scenario s;
    ParseError error;
    ASSERT_EQ(
        ParseScenario("fault delay 5 PCNT\nfault drop PGET Name\nfault hang PGET **\n", &s, &error),
        kOk);
    // Both the second and the third rule fit PGET Name. The line number tells which one was
    // returned: the earlier one, not the broader one.
    const FaultRule* rule = FindFault(s.faults, Request(kGetProperty, {Direct("Name")}));
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->line, 2);
    // Title does not fit the second rule, so the search goes on to the catch-all in the third.
    rule = FindFault(s.faults, Request(kGetProperty, {Direct("Title")}));
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->line, 3);
    // None of the three rules names this command, and no match is reported as a null pointer.
    EXPECT_EQ(FindFault(s.faults, Request(kSetProperty, {Direct("Name")})), nullptr);
}

TEST(FaultMatchPath, ManyRunsStayCheap)
{
    // A path of many `**` against a long stack would explode with naive backtracking.
    FaultRule rule;
    // With anyPath set the rule would accept any stack, and the path built below would not be put
    // to the test.
    rule.anyPath = false;
    for (int i = 0; i < 200; ++i)
        rule.path.push_back(SpecPattern{SpecPattern::Form::AnyRun});
    // After 200 runs that can each absorb anything, this last pattern alone decides. No entry of
    // the first stack fits it, so a matcher that tries every way to share 500 entries among the
    // runs would not finish in reasonable time.
    rule.path.push_back(SpecPattern{SpecPattern::Form::Direct, "Missing"});
    std::vector<SpecifierValue> stack(500, Direct("Other"));
    EXPECT_FALSE(Matches(rule, Request(kGetProperty, stack)));
    // Now the final pattern takes the last entry and the runs absorb the 499 before it.
    stack.back() = Direct("Missing");
    EXPECT_TRUE(Matches(rule, Request(kGetProperty, stack)));
}

TEST(LogLine, ListsTargetCommandAndStackFromTheTop)
{
    // The stack was added as InternalName, View, Window and is printed in reverse. Each group
    // holds the number of the kind, the quoted property and then the values of that kind.
    EXPECT_EQ(FormatLogLine(Request(kGetProperty, kViewName)),
              "app PGET | 2 \"Window\" 0 | 2 \"View\" 2 | 1 \"InternalName\"");
    // An empty stack adds no bar after the command, and quotes inside a name are escaped so that
    // the end of the name stays clear.
    EXPECT_EQ(FormatLogLine(Request(kGetSupportedSuites, {}, TargetKind::Window, "Doc \"1\"")),
              "window \"Doc \\\"1\\\"\" SUIT");
    // Covers the six kinds other than the plain index. The newline in the view name is written as
    // an escape, which keeps the record on one line; the range index -1 prints as signed, while
    // the id 4000000000, above INT32_MAX, prints as unsigned.
    EXPECT_EQ(
        FormatLogLine(Request(kSetProperty,
                              {Direct("Label"), Named("View", "a\nb"),
                               Index("Window", 1, kReverseIndexSpecifier),
                               Ranged("X", -1, 2, kRangeSpecifier),
                               Ranged("Y", 3, 4, kReverseRangeSpecifier), Id("Z", 4000000000u)},
                              TargetKind::View, "Editor")),
        "view \"Editor\" PSET | 7 \"Z\" 4000000000 | 5 \"Y\" 3 4 | 4 \"X\" -1 2 | 3 \"Window\" 1"
        " | 6 \"View\" \"a\\nb\" | 1 \"Label\"");
}

TEST(LogLine, OddCodesAndMissingFieldsAreVisible)
{
    SpecifierValue bare;
    bare.kind = kIndexSpecifier;
    bare.property = "Window";  // no "index" field
    SpecifierValue unknown;
    // A kind the formatter does not know, to be logged with its number and property and nothing
    // more.
    unknown.kind = 99;
    unknown.property = "Q";
    // The command is written from its high byte down: 0x01 and 0x7f are not printable and become
    // \x01 and \x7f, while 0x41 and 0x5a are the letters A and Z. The index that was not set shows
    // as a question mark instead of passing for 0.
    EXPECT_EQ(FormatLogLine(Request(0x01415A7F, {unknown, bare})),
              "app \\x01AZ\\x7f | 2 \"Window\" ? | 99 \"Q\"");
}

TEST(ReadSpecifiers, TakesTheStackAsAddedUpToTheCurrentOne)
{
    Message msg(kGetProperty);
    ASSERT_EQ(msg.AddSpecifier("InternalName"), kOk);
    ASSERT_EQ(msg.AddSpecifier("View", "Editor"), kOk);
    Message id(kIdSpecifier);
    ASSERT_EQ(kOk, id.AddString(kPropertyField, "Window"));
    // The message field is a signed int32, so 0xfffffffe goes in as -2 and has to come back as the
    // unsigned 4294967294.
    ASSERT_EQ(kOk, id.AddInt32(kIdField, int32_t(0xfffffffeu)));
    ASSERT_EQ(msg.AddSpecifier(id), kOk);

    std::vector<SpecifierValue> specs = ReadSpecifiers(msg);
    ASSERT_EQ(specs.size(), 3u);
    EXPECT_EQ(specs[0].kind, kDirectSpecifier);
    EXPECT_EQ(specs[0].property, "InternalName");
    EXPECT_EQ(specs[1].kind, kNameSpecifier);
    ASSERT_TRUE(specs[1].name);
    EXPECT_EQ(*specs[1].name, "Editor");
    EXPECT_EQ(specs[2].kind, kIdSpecifier);
    ASSERT_TRUE(specs[2].id);
    EXPECT_EQ(*specs[2].id, 0xfffffffeu);

    // Once a level is resolved, only what is left counts.
    ASSERT_EQ(msg.PopSpecifier(), kOk);
    specs = ReadSpecifiers(msg);
    ASSERT_EQ(specs.size(), 2u);
    // The pop took away the Window specifier, the last one added, so View is now at the end.
    EXPECT_EQ(specs.back().property, "View");

    // A message without specifiers gives an empty list, the case that the path - in a rule stands
    // for.
    EXPECT_TRUE(ReadSpecifiers(Message(kGetSupportedSuites)).empty());
}

}  // namespace
}  // namespace zyl::peer
