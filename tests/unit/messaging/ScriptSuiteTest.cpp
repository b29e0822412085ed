// The suite table: what a 'SUIT' entry says follows from the answers it has, and resolution
// and answering go by the kinds, commands and rules each entry declares.
#include <string>

#include <gtest/gtest.h>

#include "messaging/Handler.h"
#include "messaging/Message.h"
#include "messaging/PropertyInfo.h"
#include "messaging/ScriptSuite.h"

namespace zyl {
namespace {

// A handler that notes which answer ran.
struct Probe : Handler {
    Probe() : Handler("probe") {}
    std::string ran;
    // What the second "Item" entry hands back as the next handler. While it stays null, a request
    // for that entry counts as "replied" in Resolve() below.
    Handler* picked = nullptr;
};

// One table serves all the tests: the static is built on the first call and const from then on, so
// an answer leaves its trace in the Probe it is given. The order of the entries matters, because
// the 'SUIT' test reads them by position: 0 is "Mood", 1 the direct "Item", 2 the "Item" by index
// or name.
const ScriptSuite<Probe>& ProbeSuite()
{
    static const ScriptSuite<Probe> suite(
        "suite/vnd.Zyl-probe",
        {
            // Declared in another order than 'SUIT' lists commands: execute before get.
            {.name = "Mood",
             .usage = "how it feels",
             .types = {kStringType},
             .get = [](Probe& p, ScriptArg) { p.ran = "get Mood"; },
             .execute = [](Probe& p, ScriptArg) { p.ran = "execute Mood"; }},
            {.name = "Item",
             .usage = "how many",
             .ownCommandsOnly = true,
             .otherKinds = OtherKinds::kRefuse,
             .count = [](Probe& p, ScriptArg) { p.ran = "count Item"; }},
            {.name = "Item",
             .kinds = {kIndexSpecifier, kNameSpecifier},
             .usage = "one of them",
             .resolve = [](Probe& p, ScriptArg r) -> Handler* {
                 // The kind goes into the note so that a case can check what reached the entry: a
                 // kNameSpecifier request leaves "kind 6".
                 p.ran = "resolve Item kind " + std::to_string(r.kind);
                 return p.picked;
             }},
            {.name = "Guarded",
             .check =
                 [](Probe& p, ScriptArg r) {
                     // The comma expression notes the refusal and still yields false, which keeps
                     // the set from running. With "key" present the || stops early and the note is
                     // left to the answer.
                     return r.msg->HasField("key") || (p.ran = "refused", false);
                 },
             .set = [](Probe& p, ScriptArg) { p.ran = "set Guarded"; },
             .other =
                 [](Probe& p, ScriptArg r) {
                     // Reached for commands without an answer of their own in this entry. For
                     // anything but a delete the && stops before the note, so `ran` stays empty
                     // and the command is left unanswered.
                     return r.msg->what == kDeleteProperty && (p.ran = "other", true);
                 }},
            {.name = "Loose",
             .otherKinds = OtherKinds::kResolve,
             .get = [](Probe& p, ScriptArg) { p.ran = "get Loose"; }},
            {.name = "Picky",
             .kinds = {kIndexSpecifier},
             .resolve = [](Probe& p, ScriptArg r) -> Handler* {
                 // Only the index kind is listed above, yet kPick lets this run for other kinds
                 // too: the range request in the resolution test arrives here as kind 4.
                 p.ran = "pick kind " + std::to_string(r.kind);
                 return nullptr;
             },
             .otherKinds = OtherKinds::kPick},
        });
    return suite;
}

Message Request1(uint32_t what, const Message& specifier)
{
    Message msg(what);
    EXPECT_EQ(msg.AddSpecifier(specifier), kOk);
    return msg;
}

// Only an index specifier gets a value besides its property. A name or range specifier made here
// is incomplete, which is enough because the probe's functions look at the kind alone.
Message Spec(uint32_t kind, const char* property)
{
    Message spec(kind);
    EXPECT_EQ(spec.AddString(kPropertyField, property), kOk);
    if (kind == kIndexSpecifier) {
        EXPECT_EQ(spec.AddInt32(kIndexField, 0), kOk);
    }
    return spec;
}

// The result of one resolution step: "pass" (left to the base), "self", "replied" or "next".
std::string Resolve(Probe& probe, uint32_t what, uint32_t kind, const char* property)
{
    Message spec = Spec(kind, property);
    Message msg = Request1(what, spec);
    // Starts as the probe, so "self" covers an entry that accepts the request without choosing
    // another handler. An entry's resolve replaces it with `picked` or with null.
    Handler* next = &probe;
    if (!ProbeSuite().Resolve(probe, &msg, 0, &spec, int32_t(kind), property, &next))
        return "pass";
    if (next == &probe)
        return "self";
    return next ? "next" : "replied";
}

TEST(ScriptSuite, SuiteEntryListsTheCommandsThatHaveAnAnswerInCodeOrder)
{
    Message data;
    ASSERT_EQ(ProbeSuite().AddTo(&data), kOk);
    std::string name;
    ASSERT_EQ(data.FindString(kSuitesField, &name), kOk);
    EXPECT_EQ(name, "suite/vnd.Zyl-probe");
    const void* bytes = nullptr;
    ssize_t size = 0;
    ASSERT_EQ(data.FindData(kInfoField, kPropertyInfoType, 0, &bytes, &size), kOk);
    PropertyInfo info;
    ASSERT_EQ(info.Unflatten(kPropertyInfoType, bytes, size_t(size)), kOk);
    // Six entries in the table, six properties: the two named "Item" stay apart, each with its own
    // kinds and commands.
    ASSERT_EQ(info.CountProperties(), 6);
    const PropertyEntry& mood = info.Properties()[0];
    EXPECT_EQ(mood.name, "Mood");
    EXPECT_EQ(mood.commands[0], kGetProperty);
    EXPECT_EQ(mood.commands[1], kExecuteProperty);
    // The zero after two commands ends the list, so nothing is listed that "Mood" has no answer
    // for.
    EXPECT_EQ(mood.commands[2], 0u);
    // "Mood" declares no kinds; an entry that leaves them out takes the direct specifier.
    EXPECT_EQ(mood.specifiers[0], kDirectSpecifier);
    EXPECT_EQ(mood.types[0], kStringType);
    EXPECT_EQ(mood.usage, "how it feels");
    // An entry that only passes the request on takes no command of its own.
    EXPECT_EQ(info.Properties()[2].commands[0], 0u);
    EXPECT_EQ(info.Properties()[2].specifiers[1], kNameSpecifier);
}

// Each case compares the outcome and the note. An empty note proves that resolution ran none of
// the entry's functions: a delete of "Mood" still gives "self", because whether the command can be
// carried out is settled only in Answer().
TEST(ScriptSuite, ResolvesByTheKindsAndRulesEachEntryDeclares)
{
    const struct {
        uint32_t what;
        uint32_t kind;
        const char* property;
        const char* result;
        const char* ran;
    } cases[] = {
        // A listed kind resolves here whatever the command; the answer refuses later.
        {kGetProperty, kDirectSpecifier, "Mood", "self", ""},
        {kDeleteProperty, kDirectSpecifier, "Mood", "self", ""},
        // Not a kind of the property, no rule: the base decides.
        {kGetProperty, kIndexSpecifier, "Mood", "pass", ""},
        {kGetProperty, kDirectSpecifier, "Unknown", "pass", ""},
        // Its own commands only.
        {kCountProperties, kDirectSpecifier, "Item", "self", ""},
        {kGetProperty, kDirectSpecifier, "Item", "pass", ""},
        // The entry's resolve, for its kinds.
        {kGetProperty, kNameSpecifier, "Item", "next", "resolve Item kind 6"},
        // Another kind of "Item": refused at once (the first entry's rule), 'SUIT' included.
        {kGetSupportedSuites, kRangeSpecifier, "Item", "replied", ""},
        {kGetProperty, kIndexSpecifier, "Loose", "self", ""},
        {kGetProperty, kRangeSpecifier, "Picky", "replied", "pick kind 4"},
    };
    for (const auto& c : cases) {
        // New for each case, or a note left by an earlier case could pass for one that was never
        // written. `other` is a second object so that "next" can be told from "self".
        Probe probe;
        Probe other;
        probe.picked = &other;
        EXPECT_EQ(Resolve(probe, c.what, c.kind, c.property), c.result)
            << c.property << " kind " << c.kind;
        EXPECT_EQ(probe.ran, c.ran) << c.property << " kind " << c.kind;
    }
}

// Being answered and being carried out are different things. Setting "Guarded" without the key
// returns true with "refused" noted, since the check has dealt with the request; setting "Mood",
// which has no set, returns false with nothing noted.
TEST(ScriptSuite, AnswersByCommandAfterTheCheckAndLeavesTheRestToTheBase)
{
    const struct {
        uint32_t what;
        const char* property;
        bool key;
        bool answered;
        const char* ran;
    } cases[] = {
        {kGetProperty, "Mood", false, true, "get Mood"},
        {kExecuteProperty, "Mood", false, true, "execute Mood"},
        {kSetProperty, "Mood", false, false, ""},
        {kSetProperty, "Guarded", false, true, "refused"},
        {kSetProperty, "Guarded", true, true, "set Guarded"},
        {kDeleteProperty, "Guarded", true, true, "other"},
        {kCountProperties, "Guarded", true, false, ""},
        {kGetProperty, "Unknown", false, false, ""},
    };
    for (const auto& c : cases) {
        Probe probe;
        Message msg = Request1(c.what, Spec(kDirectSpecifier, c.property));
        // With the key, the count of "Guarded" gets past the check, so its false result comes from
        // having no count answer and an `other` that takes only deletes.
        if (c.key) {
            ASSERT_EQ(msg.AddBool("key", true), kOk);
        }
        EXPECT_EQ(ProbeSuite().Answer(probe, &msg), c.answered) << c.property;
        EXPECT_EQ(probe.ran, c.ran) << c.property;
    }
    Probe probe;
    Message plain(kGetProperty);
    EXPECT_FALSE(ProbeSuite().Answer(probe, &plain)) << "no specifier: not the suite's";
}

}  // namespace
}  // namespace zyl
