// The scripted peer as a real process: started in a private runtime directory, driven over
// real sockets through zyl::Messenger, stopped at the end of every test.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messaging/AppRegistry.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"
#include "messaging/PropertyInfo.h"
#include "testsupport/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using zyl::Message;
using zyl::Messenger;
using zyl::status_t;
using zyl::test::ChildProcess;

// Time-outs are passed to the messenger in microseconds, so 300000 in a test below means 0.3 s.
// One second is the limit for delivery in every call of Send, and for the reply too unless the
// caller gives another.
constexpr int64_t kSecondUs = 1000000;
// Generous: a loaded CI machine may be slow to start fifty processes, never this slow.
constexpr auto kStartDeadline = 10s;

// Most tests count and index against this tree, so a window or view added or moved here shifts
// their expected numbers. Window 0 is "Notes" with three direct views, of which "Toolbar" holds
// two more; window 1 is "Inspector" with two. The text ends in a newline because the fault tests
// append their own line straight after it.
const char* const kSample = R"(app "Test Peer"
  prop Version int32 1
window "Notes"
  prop Modified int32 0
  view "Toolbar"
    view "New"
    view "Save"
  view "Editor"
    prop Text string "Remember the milk"
  view "Status"
window "Inspector"
  view "Properties"
  view "Values"
)";

// Each test gets its own fixture and so its own runtime directory, scenario files and log. The
// peers are locals of the test bodies, so they are destroyed before fRuntime, and the directory
// outlives the processes that use it.
class PeerProcess : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no peer is started without a usable
    // runtime directory.
    void SetUp() override { ASSERT_TRUE(fRuntime.Ok()) << fRuntime.Error(); }

    // Writes `scenario` to a file, starts a peer on it with a log, and waits until it says
    // "ready" and is registered.
    ::testing::AssertionResult Start(const std::string& scenario, ChildProcess* child,
                                     std::vector<std::string> extraArgs = {})
    {
        // The log is switched on for every peer started this way, and the extra arguments follow
        // it. LogLines can therefore be used in any test that goes through Start.
        std::vector<std::string> args = {"--log", LogPath()};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        // The counter gives each start its own scenario file, "scenario-0.scn", then
        // "scenario-1.scn", so a test that starts several peers does not overwrite an earlier
        // peer's input. The result is returned rather than asserted, so the caller must wrap the
        // call in ASSERT_TRUE to stop when the peer did not come up.
        return zyl::test::StartScenarioPeer(
            child, fRuntime.File("scenario-" + std::to_string(fCount++) + ".scn"), scenario, args,
            kStartDeadline, fRuntime.Path());
    }

    // One path for the whole test, unlike the scenario files: peers started one after the other in
    // the same test share this log.
    std::string LogPath() const { return fRuntime.File("requests.log"); }

    std::vector<std::string> LogLines() const
    {
        // A log that cannot be read counts as empty text, so the comparison in the test fails with
        // a readable difference instead of dereferencing an empty optional.
        return zyl::test::SplitLines(zyl::test::ReadFile(LogPath()).value_or(""));
    }

    zyl::test::TempRuntimeDir fRuntime;
    // Number of scenario files written so far in this test; it only serves to make their names
    // distinct.
    int fCount = 0;
};

// A result of kOk says that the exchange was completed, not that the peer did what was asked. A
// refusal and a dropped request both come back as kOk and differ only in reply->what, so callers
// must look at the reply as well.
status_t Send(const Messenger& to, const Message& request, Message* reply,
              int64_t replyUs = kSecondUs)
{
    return to.SendMessage(request, reply, kSecondUs, replyUs);
}

// A request with specifiers given innermost first, as a client adds them.
struct Spec {
    // Selects which of the other fields Request reads: the index for index and reverse index
    // specifiers, the name for name specifiers, neither for a direct one.
    uint32_t kind;
    // Borrowed, like the name below: the text must live until Request has run. The tests pass
    // string literals.
    const char* property;
    int32_t index = 0;
    const char* name = nullptr;
};

// The order of the list is the order of the AddSpecifier calls, so the property asked for comes
// first and the outermost object last. {Direct("Title"), Index("Window", 1)} reads as "the title
// of window 1", and the peer resolves it from the back. Failures are only recorded, so a message
// is returned in any case and the test goes on with it.
Message Request(uint32_t what, std::initializer_list<Spec> specs)
{
    Message msg(what);
    for (const Spec& s : specs) {
        if (s.kind == zyl::kDirectSpecifier) {
            EXPECT_EQ(zyl::kOk, msg.AddSpecifier(s.property));
        } else if (s.kind == zyl::kIndexSpecifier) {
            EXPECT_EQ(zyl::kOk, msg.AddSpecifier(s.property, s.index));
        } else if (s.kind == zyl::kNameSpecifier) {
            EXPECT_EQ(zyl::kOk, msg.AddSpecifier(s.property, s.name));
        } else {
            // The remaining kinds are built by hand as a specifier message: its what is the kind,
            // and the property and index are fields. This serves the reverse index; a range needs
            // one field more, which is why the test of refusals builds its own.
            Message record(s.kind);
            EXPECT_EQ(zyl::kOk, record.AddString(zyl::kPropertyField, s.property));
            EXPECT_EQ(zyl::kOk, record.AddInt32(zyl::kIndexField, s.index));
            EXPECT_EQ(zyl::kOk, msg.AddSpecifier(record));
        }
    }
    return msg;
}

Spec Direct(const char* p)
{
    return {zyl::kDirectSpecifier, p};
}
Spec Index(const char* p, int32_t i)
{
    return {zyl::kIndexSpecifier, p, i};
}
// Counts from the end, starting at 0: with the two sample windows, Reverse("Window", 0) is
// "Inspector", the same window as Index("Window", 1).
Spec Reverse(const char* p, int32_t i)
{
    return {zyl::kReverseIndexSpecifier, p, i};
}
// The index stays 0 and is not read for this kind.
Spec Named(const char* p, const char* n)
{
    return {zyl::kNameSpecifier, p, 0, n};
}

// For checks inside a test where a missing string is a failure in itself: it is recorded here
// together with the whole reply, and the caller still gets a value to compare.
std::string StringResult(const Message& reply)
{
    std::string value;
    EXPECT_EQ(reply.FindString(zyl::kResultField, &value), zyl::kOk) << reply.ToString();
    return value;
}

int32_t IntResult(const Message& reply)
{
    // Starts at -1 so that the value is defined even when the field is missing; that case is
    // already recorded as a failure by the line below.
    int32_t value = -1;
    EXPECT_EQ(reply.FindInt32(zyl::kResultField, &value), zyl::kOk) << reply.ToString();
    return value;
}

// Asks for a string through `to` and returns it, or a text that names the failure.
std::string GetString(const Messenger& to, const Message& request)
{
    // Failures are not recorded here but turned into a text in angle brackets, which cannot equal
    // an expected name. The comparison in the test then fails and shows the cause, for example a
    // time-out, in place of the value.
    Message reply;
    status_t status = Send(to, request, &reply);
    if (status != zyl::kOk)
        return "<send failed: " + std::string(zyl::StatusText(status)) + ">";
    std::string value;
    if (reply.FindString(zyl::kResultField, &value) != zyl::kOk)
        return "<no string result: " + reply.ToString() + ">";
    return value;
}

int32_t GetInt(const Messenger& to, const Message& request)
{
    // The two failures get values that no test expects, and different ones, so a failed comparison
    // tells them apart: -1000 means that the send failed, -2000 that an answer came without an
    // integer result.
    Message reply;
    if (Send(to, request, &reply) != zyl::kOk)
        return -1000;
    int32_t value;
    return reply.FindInt32(zyl::kResultField, &value) == zyl::kOk ? value : -2000;
}

// Checks the complete form of a refusal: its code, a reason in words, and no result beside them.
// The ASSERT leaves only this function, so the calling test carries on with its next request.
void ExpectNotUnderstood(const Messenger& to, const Message& request, status_t error)
{
    Message reply;
    // A refusal is an answer like any other, so the send itself must succeed; a time-out or a lost
    // peer would be a different failure.
    ASSERT_EQ(Send(to, request, &reply), zyl::kOk);
    EXPECT_EQ(reply.what, zyl::kMessageNotUnderstood) << reply.ToString();
    int32_t code = 0;
    EXPECT_EQ(reply.FindInt32(zyl::kErrorField, &code), zyl::kOk);
    EXPECT_EQ(code, error) << reply.ToString();
    std::string text;
    EXPECT_EQ(reply.FindString(zyl::kMessageField, &text), zyl::kOk);
    EXPECT_FALSE(text.empty());
    EXPECT_FALSE(reply.HasField(zyl::kResultField));
}

// On failure the test is marked as failed but not stopped, and the caller goes on with whatever
// messenger it got. Requests sent through it may then fail as well, so the first failure in the
// output is the one to read.
Messenger GetMessenger(const Messenger& to, const Message& request)
{
    Message reply;
    EXPECT_EQ(Send(to, request, &reply), zyl::kOk);
    Messenger result;
    EXPECT_EQ(reply.FindMessenger(zyl::kResultField, &result), zyl::kOk) << reply.ToString();
    return result;
}

using zyl::kCountProperties;
using zyl::kGetProperty;
using zyl::kSetProperty;

// Reaches the same objects by index, reverse index and name, at the level of windows, views and
// nested views, so a mistake in one way of resolving shows up against the others.
TEST_F(PeerProcess, AnswersTheStandardRequestsLikeAnApplication)
{
    ChildProcess peer;
    ASSERT_TRUE(Start(kSample, &peer));
    Messenger app(peer.Pid());

    EXPECT_EQ(GetString(app, Request(kGetProperty, {Direct("Name")})), "Test Peer");
    EXPECT_EQ(GetInt(app, Request(kCountProperties, {Direct("Window")})), 2);
    EXPECT_EQ(GetString(app, Request(kGetProperty, {Direct("Title"), Index("Window", 0)})),
              "Notes");
    EXPECT_EQ(GetString(app, Request(kGetProperty, {Direct("Title"), Index("Window", 1)})),
              "Inspector");
    EXPECT_EQ(GetString(app, Request(kGetProperty, {Direct("Title"), Reverse("Window", 0)})),
              "Inspector");
    EXPECT_EQ(
        GetString(app, Request(kGetProperty, {Direct("Title"), Named("Window", "Inspector")})),
        "Inspector");
    // Only direct children count: "Toolbar", "Editor" and "Status" make three, although two more
    // views lie inside "Toolbar".
    EXPECT_EQ(GetInt(app, Request(kCountProperties, {Direct("View"), Index("Window", 0)})), 3);
    EXPECT_EQ(
        GetInt(app, Request(kCountProperties, {Direct("View"), Named("Window", "Inspector")})), 2);
    EXPECT_EQ(GetString(app, Request(kGetProperty, {Direct("InternalName"), Index("View", 1),
                                                    Index("Window", 0)})),
              "Editor");
    EXPECT_EQ(GetString(app, Request(kGetProperty, {Direct("InternalName"), Named("View", "Status"),
                                                    Named("Window", "Notes")})),
              "Status");
    EXPECT_EQ(GetString(app, Request(kGetProperty, {Direct("InternalName"), Reverse("View", 0),
                                                    Index("Window", 1)})),
              "Values");
    // Nested views.
    EXPECT_EQ(GetInt(app, Request(kCountProperties,
                                  {Direct("View"), Index("View", 0), Index("Window", 0)})),
              2);
    // Of two View specifiers the later one is the outer one. This resolves window 0, then its view
    // 0 ("Toolbar"), then that view's view 1, which is "Save"; swapped, it would look for a view
    // inside "Editor".
    EXPECT_EQ(GetString(app, Request(kGetProperty, {Direct("InternalName"), Index("View", 1),
                                                    Index("View", 0), Index("Window", 0)})),
              "Save");
    // "Editor" has no views. Counting them is still a valid question with the answer 0, not a
    // refusal.
    EXPECT_EQ(GetInt(app, Request(kCountProperties,
                                  {Direct("View"), Index("View", 1), Index("Window", 0)})),
              0);
}

// Tells two groups of refusals apart. Where the form is right but the object is not there, the
// code is that of a bad index or an unknown name; where the property, the command or the kind of
// specifier is not answered at all, it is bad script syntax.
TEST_F(PeerProcess, RefusesWhatItCannotAnswerWithAReason)
{
    ChildProcess peer;
    ASSERT_TRUE(Start(kSample, &peer));
    Messenger app(peer.Pid());
    // With two windows the valid indexes are 0 and 1, so 2 is the first one past the end. The next
    // case takes the other side of the range, -1.
    ExpectNotUnderstood(app, Request(kGetProperty, {Direct("Title"), Index("Window", 2)}),
                        zyl::kErrBadIndex);
    ExpectNotUnderstood(app, Request(kGetProperty, {Direct("Title"), Index("Window", -1)}),
                        zyl::kErrBadIndex);
    ExpectNotUnderstood(app, Request(kGetProperty, {Direct("Title"), Named("Window", "Nope")}),
                        zyl::kErrNameNotFound);
    ExpectNotUnderstood(
        app, Request(kGetProperty, {Direct("InternalName"), Index("View", 3), Index("Window", 0)}),
        zyl::kErrBadIndex);
    ExpectNotUnderstood(app, Request(kGetProperty, {Direct("Frobnicate")}),
                        zyl::kErrBadScriptSyntax);
    // "Name" exists but can't be deleted: a known property with a command it does not answer is
    // refused with the same code as an unknown property.
    ExpectNotUnderstood(app, Request(zyl::kDeleteProperty, {Direct("Name")}),
                        zyl::kErrBadScriptSyntax);
    ExpectNotUnderstood(app, Request(kGetProperty, {Direct("Colour"), Index("Window", 0)}),
                        zyl::kErrBadScriptSyntax);
    // "Title" belongs to windows. Here the window and its view are both found, and it is the view
    // that refuses.
    ExpectNotUnderstood(
        app, Request(kGetProperty, {Direct("Title"), Index("View", 0), Index("Window", 0)}),
        zyl::kErrBadScriptSyntax);
    // A complete range specifier with property, start and length, so that the refusal is due to
    // its kind and not to a missing field.
    Message range(zyl::kRangeSpecifier);
    ASSERT_EQ(zyl::kOk, range.AddString(zyl::kPropertyField, "Window"));
    ASSERT_EQ(zyl::kOk, range.AddInt32(zyl::kIndexField, 0));
    ASSERT_EQ(zyl::kOk, range.AddInt32(zyl::kRangeField, 2));
    Message ranged(kGetProperty);
    ASSERT_EQ(zyl::kOk, ranged.AddSpecifier("Title"));
    ASSERT_EQ(zyl::kOk, ranged.AddSpecifier(range));
    ExpectNotUnderstood(app, ranged, zyl::kErrBadScriptSyntax);
    // Without a specifier there is nothing to resolve, and that too must be answered with a
    // reason.
    ExpectNotUnderstood(app, Message(kGetProperty), zyl::kErrBadScriptSyntax);
}

// Asks the peer for messengers to objects at several levels, then shows that a request sent
// through one needs only the specifiers below that object.
TEST_F(PeerProcess, MessengersAimAtExactlyTheirObject)
{
    ChildProcess peer;
    ASSERT_TRUE(Start(kSample, &peer));
    Messenger app(peer.Pid());

    Messenger editor =
        GetMessenger(app, Request(kGetProperty, {Direct("Messenger"), Named("View", "Editor"),
                                                 Named("Window", "Notes")}));
    Messenger inspector =
        GetMessenger(app, Request(kGetProperty, {Direct("Messenger"), Index("Window", 1)}));
    Messenger toolbar = GetMessenger(
        app, Request(kGetProperty, {Direct("Messenger"), Index("View", 0), Index("Window", 0)}));
    Messenger self = GetMessenger(app, Request(kGetProperty, {Direct("Messenger")}));
    // All of them carry the peer's process id, whatever they aim at; it is the token, compared
    // next, that tells the objects of one application apart.
    for (const Messenger* m : {&editor, &inspector, &toolbar, &self}) {
        EXPECT_TRUE(m->IsValid());
        EXPECT_EQ(m->Team(), peer.Pid());
    }
    EXPECT_NE(editor.Token(), inspector.Token());
    EXPECT_NE(editor.Token(), toolbar.Token());

    // Requests through them start resolving at that object.
    EXPECT_EQ(GetString(editor, Request(kGetProperty, {Direct("InternalName")})), "Editor");
    EXPECT_EQ(GetString(editor, Request(kGetProperty, {Direct("Text")})), "Remember the milk");
    EXPECT_EQ(GetString(inspector, Request(kGetProperty, {Direct("Title")})), "Inspector");
    EXPECT_EQ(GetInt(inspector, Request(kCountProperties, {Direct("View")})), 2);
    EXPECT_EQ(
        GetString(inspector, Request(kGetProperty, {Direct("InternalName"), Index("View", 0)})),
        "Properties");
    EXPECT_EQ(GetInt(toolbar, Request(kCountProperties, {Direct("View")})), 2);
    EXPECT_EQ(
        GetString(toolbar, Request(kGetProperty, {Direct("InternalName"), Named("View", "Save")})),
        "Save");
    EXPECT_EQ(GetString(self, Request(kGetProperty, {Direct("Name")})), "Test Peer");
    // A window's messenger knows no windows: "Window" is the application's.
    ExpectNotUnderstood(inspector, Request(kGetProperty, {Direct("Title"), Index("Window", 0)}),
                        zyl::kErrBadScriptSyntax);
    // A messenger from a view answers "Messenger" with itself.
    Messenger again = GetMessenger(editor, Request(kGetProperty, {Direct("Messenger")}));
    // The token is compared because it is what identifies the object: an equal process id alone
    // would also hold for a messenger to another view.
    EXPECT_EQ(again.Token(), editor.Token());
}

// The suite names and the decoded descriptions of a 'SUIT' reply.
void ExpectSuite(const Messenger& to, const Message& request, const char* suite,
                 std::vector<std::string> properties)
{
    // The suite name may stand anywhere in the answer's list, and the properties need only be
    // among those described: extra ones are allowed. The exact entries and their order are checked
    // through SuiteEntries instead.
    Message reply;
    ASSERT_EQ(Send(to, request, &reply), zyl::kOk);
    std::vector<std::string> suites;
    const char* name = nullptr;
    // The list has no count of its own here: the loop asks for one index after the other until the
    // lookup fails, which marks its end.
    for (int32_t i = 0; reply.FindString(zyl::kSuitesField, i, &name) == zyl::kOk; ++i)
        suites.push_back(name);
    EXPECT_NE(std::find(suites.begin(), suites.end(), suite), suites.end()) << reply.ToString();
    const void* data = nullptr;
    ssize_t size = 0;
    // These are ASSERTs because the decoding below would have no data to work on if the field were
    // missing.
    ASSERT_EQ(reply.FindData("info", zyl::kPropertyInfoType, 0, &data, &size), zyl::kOk)
        << reply.ToString();
    zyl::PropertyInfo info;
    ASSERT_EQ(info.Unflatten(zyl::kPropertyInfoType, data, size_t(size)), zyl::kOk);
    std::vector<std::string> names;
    for (int32_t i = 0; i < info.CountProperties(); ++i)
        names.push_back(info.Properties()[i].name);
    for (const std::string& p : properties)
        EXPECT_NE(std::find(names.begin(), names.end(), p), names.end())
            << p << " missing from " << suite;
}

// The last property in the first three lists comes from a "prop" line of the scenario: "Version"
// on the application, "Modified" on a window, "Text" on a view. Their presence shows that a
// description covers the object at hand and not only what is common to its level.
TEST_F(PeerProcess, DescribesItsSuitesAtEveryLevel)
{
    ChildProcess peer;
    ASSERT_TRUE(Start(kSample, &peer));
    Messenger app(peer.Pid());
    ExpectSuite(app, Message(zyl::kGetSupportedSuites), "suite/vnd.Zyl-Tarn.Peer-application",
                {"Name", "Window", "Messenger", "Version"});
    ExpectSuite(app, Request(zyl::kGetSupportedSuites, {Index("Window", 0)}),
                "suite/vnd.Zyl-Tarn.Peer-window", {"Title", "View", "Messenger", "Modified"});
    ExpectSuite(app, Request(zyl::kGetSupportedSuites, {Index("View", 1), Index("Window", 0)}),
                "suite/vnd.Zyl-Tarn.Peer-view", {"InternalName", "View", "Messenger", "Text"});
    // The same question through a messenger needs no specifiers and must lead to the same view
    // suite.
    Messenger toolbar = GetMessenger(
        app, Request(kGetProperty, {Direct("Messenger"), Index("View", 0), Index("Window", 0)}));
    ExpectSuite(toolbar, Message(zyl::kGetSupportedSuites), "suite/vnd.Zyl-Tarn.Peer-view",
                {"InternalName"});
}

// The reason of a not-understood answer, or a note of what came instead.
std::string Reason(const Messenger& to, const Message& request)
{
    // Like GetString, this returns a text in place of an answer that did not come, so that the
    // comparison in the test shows what happened.
    Message reply;
    if (Send(to, request, &reply) != zyl::kOk)
        return "(no answer)";
    std::string text = "(no message field)";
    EXPECT_EQ(zyl::kOk, reply.FindString(zyl::kMessageField, &text));
    return text;
}

// The described properties of one suite of a 'SUIT' answer: name, commands, kinds and usage.
std::vector<std::string> SuiteEntries(const Messenger& to, const Message& request)
{
    // Turns each described property into one line of text, "name: commands / specifier kinds /
    // usage", with the numbers in decimal. A whole suite can then be compared as a list of
    // strings, and a difference is readable in the test output.
    Message reply;
    EXPECT_EQ(Send(to, request, &reply), zyl::kOk);
    const void* data = nullptr;
    ssize_t size = 0;
    zyl::PropertyInfo info;
    if (reply.FindData("info", zyl::kPropertyInfoType, 0, &data, &size) != zyl::kOk ||
        info.Unflatten(zyl::kPropertyInfoType, data, size_t(size)) != zyl::kOk) {
        // Returning here keeps the loop from running over a description that was never decoded;
        // the failure is recorded, since an empty list alone would not say why.
        ADD_FAILURE() << "no suite description in " << reply.ToString();
        return {};
    }
    std::vector<std::string> entries;
    for (int32_t i = 0; i < info.CountProperties(); ++i) {
        const zyl::PropertyEntry& e = info.Properties()[i];
        std::string line = e.name + ":";
        // The slots are a fixed array that ends at the first 0, or at kMaxSlots when all are in
        // use, so both conditions are needed. An entry without commands gives nothing between the
        // colon and the slash, as in "View: / 2 3 6 / ...".
        for (int c = 0; c < zyl::PropertyEntry::kMaxSlots && e.commands[c] != 0; ++c)
            line += " " + std::to_string(e.commands[c]);
        line += " /";
        for (int k = 0; k < zyl::PropertyEntry::kMaxSlots && e.specifiers[k] != 0; ++k)
            line += " " + std::to_string(e.specifiers[k]);
        entries.push_back(line + " / " + e.usage);
    }
    return entries;
}

// Windows and views answer alike but for their name property and their words.
TEST_F(PeerProcess, WindowsAndViewsNameThemselvesInTheirAnswers)
{
    ChildProcess peer;
    ASSERT_TRUE(Start(kSample, &peer));
    Messenger app(peer.Pid());
    Messenger notes =
        GetMessenger(app, Request(kGetProperty, {Direct("Messenger"), Index("Window", 0)}));
    Messenger toolbar = GetMessenger(
        app, Request(kGetProperty, {Direct("Messenger"), Index("View", 0), Index("Window", 0)}));

    // Holds pointers to the messengers declared above, so the table must not outlive them.
    struct Case {
        const Messenger* to;
        Message request;
        const char* reason;
    };
    // The exact wording is fixed here, so a changed text in the peer needs a change here too. The
    // cases cross the two levels on purpose: a view refuses "Title" and a window refuses
    // "InternalName", and while a window's title can be set, given data of the right type, a
    // view's internal name can only be read.
    const Case cases[] = {
        {&app, Request(kGetProperty, {Direct("Title"), Named("Window", "Nope")}),
         R"(no such window in the application "Test Peer": none is named "Nope")"},
        {&notes, Request(kGetProperty, {Direct("InternalName"), Index("View", 3)}),
         R"(no such view in the window "Notes": index 3 is out of range (3 there))"},
        {&toolbar, Request(kGetProperty, {Direct("InternalName"), Named("View", "Open")}),
         R"(no such view in the view "Toolbar": none is named "Open")"},
        {&notes, Request(kSetProperty, {Direct("Title")}),
         R"(setting the title of the window "Notes" needs "data" of type CSTR)"},
        {&toolbar, Request(kSetProperty, {Direct("InternalName")}),
         R"(the view "Toolbar" does not answer PSET for "InternalName" with the direct specifier)"},
        {&toolbar, Request(kGetProperty, {Direct("Title")}),
         R"(the view "Toolbar" does not answer PGET for "Title" with the direct specifier)"},
        {&notes, Request(kGetProperty, {Direct("InternalName")}),
         R"(the window "Notes" does not answer PGET for "InternalName" with the direct specifier)"},
        {&notes, Message(zyl::kDeleteProperty),
         R"(the window "Notes" got PDEL without a property)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Reason(*c.to, c.request), c.reason) << c.request.ToString();

    // The commands appear as decimal numbers in the lines of SuiteEntries, so the expected lines
    // are put together from the constants. The kinds are written out: 1 is direct, 2 index, 3
    // reverse index and 6 name, the same numbers as in the request log.
    const std::string get = std::to_string(kGetProperty), set = std::to_string(kSetProperty),
                      count = std::to_string(kCountProperties);
    // "View" is listed twice because it plays two roles: counted with a direct specifier, or
    // passed through to one view, which takes no command of its own. The scenario's property comes
    // last. The lists are compared whole, so the order matters as well.
    EXPECT_EQ(
        SuiteEntries(notes, Message(zyl::kGetSupportedSuites)),
        (std::vector<std::string>{
            "Title: " + get + " " + set + " / 1 / the window's title",
            "View: " + count + " / 1 / the number of views in the window",
            "View: / 2 3 6 / one view of the window, by index, reverse index or name",
            "Messenger: " + get + " / 1 / a messenger aimed at this window",
            "Modified: " + get + " " + set + " " + count + " / 1 / a property of the scenario",
        }));
    // "Toolbar" has no "prop" line in the scenario, so the list ends with "Messenger"; its name
    // property lacks the set command that a window's title has.
    EXPECT_EQ(SuiteEntries(toolbar, Message(zyl::kGetSupportedSuites)),
              (std::vector<std::string>{
                  "InternalName: " + get + " / 1 / the view's internal name",
                  "View: " + count + " / 1 / the number of views in the view",
                  "View: / 2 3 6 / one view of the view, by index, reverse index or name",
                  "Messenger: " + get + " / 1 / a messenger aimed at this view",
              }));
}

// As the platform does: a specifier left below the one an object answers is refused, the
// refusal names it, and nothing is done. Specifiers are listed innermost first here, so the
// leftover comes first.
TEST_F(PeerProcess, ASpecifierLeftOverIsRefusedAndNothingIsDone)
{
    ChildProcess peer;
    ASSERT_TRUE(Start(kSample, &peer));
    Messenger app(peer.Pid());
    Messenger editor = GetMessenger(
        app,
        Request(kGetProperty, {Direct("Messenger"), Named("View", "Editor"), Index("Window", 0)}));
    const std::string tail = " and takes no specifier below it";
    // The set requests carry valid data of the right type. Without the leftover specifier they
    // would succeed, so the unchanged values at the end show that the leftover alone stopped them.
    Message setVersion = Request(kSetProperty, {Index("Bogus", 99), Direct("Version")});
    ASSERT_EQ(zyl::kOk, setVersion.AddInt32(zyl::kDataField, 5));
    // Read from the back: the application passes the request to window 0, the window answers
    // "Title", and "Foo" is left below it. The refusal therefore names the window and not the
    // application.
    Message setTitle =
        Request(kSetProperty, {Named("Foo", "x"), Direct("Title"), Index("Window", 0)});
    ASSERT_EQ(zyl::kOk, setTitle.AddString(zyl::kDataField, "Renamed"));
    Message setText = Request(kSetProperty, {Direct("Bogus"), Direct("Text")});
    ASSERT_EQ(zyl::kOk, setText.AddString(zyl::kDataField, "Buy bread"));
    struct Case {
        const char* name;
        const Messenger* to;
        Message request;
        std::string text;
    };
    // In the last case the unknown property is the outermost specifier, so the request stops at
    // the application and the window specifier is what remains. In the others an object does
    // answer the property, but something is left under it.
    const Case cases[] = {
        {"application Name", &app, Request(kGetProperty, {Direct("Bogus"), Direct("Name")}),
         "direct \"Bogus\" was not resolved: the application \"Test Peer\" answers direct "
         "\"Name\"" +
             tail},
        {"window count", &app, Request(kCountProperties, {Index("Bogus", 99), Direct("Window")}),
         "index \"Bogus\" = 99 was not resolved: the application \"Test Peer\" answers direct "
         "\"Window\"" +
             tail},
        {"extra property set", &app, setVersion,
         "index \"Bogus\" = 99 was not resolved: the application \"Test Peer\" answers direct "
         "\"Version\"" +
             tail},
        {"window title set", &app, setTitle,
         "name \"Foo\" = \"x\" was not resolved: the window \"Notes\" answers direct \"Title\"" +
             tail},
        {"view count", &app,
         Request(kCountProperties, {Direct("Bogus"), Direct("View"), Index("Window", 0)}),
         "direct \"Bogus\" was not resolved: the window \"Notes\" answers direct \"View\"" + tail},
        {"through a view's messenger", &editor, setText,
         "direct \"Bogus\" was not resolved: the view \"Editor\" answers direct \"Text\"" + tail},
        {"'SUIT' stopped above a window", &app,
         Request(zyl::kGetSupportedSuites, {Index("Window", 0), Direct("Bogus")}),
         "index \"Window\" = 0 was not resolved: the application \"Test Peer\" answers direct "
         "\"Bogus\"" +
             tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each request is sent twice, here for the code and the form of the refusal and once more
        // below for its exact text. A set that took effect in spite of the refusal would show in
        // the reads after the loop.
        ExpectNotUnderstood(*c.to, c.request, zyl::kErrBadScriptSyntax);
        Message reply;
        ASSERT_EQ(Send(*c.to, c.request, &reply), zyl::kOk);
        std::string text;
        ASSERT_EQ(zyl::kOk, reply.FindString(zyl::kMessageField, &text));
        EXPECT_EQ(text, c.text);
    }
    // Still the values of the scenario: 1 and not 5, "Notes" and not "Renamed".
    EXPECT_EQ(GetInt(app, Request(kGetProperty, {Direct("Version")})), 1);
    EXPECT_EQ(GetString(app, Request(kGetProperty, {Direct("Title"), Index("Window", 0)})),
              "Notes");
    EXPECT_EQ(GetString(editor, Request(kGetProperty, {Direct("Text")})), "Remember the milk");
}

TEST_F(PeerProcess, ExtraPropertiesCanBeReadSetAndCounted)
{
    ChildProcess peer;
    ASSERT_TRUE(Start(kSample, &peer));
    Messenger app(peer.Pid());

    EXPECT_EQ(GetInt(app, Request(kGetProperty, {Direct("Version")})), 1);
    EXPECT_EQ(GetInt(app, Request(kCountProperties, {Direct("Version")})), 1);
    Message set = Request(kSetProperty, {Direct("Version")});
    ASSERT_EQ(zyl::kOk, set.AddInt32(zyl::kDataField, 5));
    Message reply;
    ASSERT_EQ(Send(app, set, &reply), zyl::kOk);
    // A successful set is a normal reply whose error field is present and holds kOk; the field is
    // not left out on success.
    EXPECT_EQ(reply.what, zyl::kReply) << reply.ToString();
    int32_t error = -1;
    EXPECT_EQ(reply.FindInt32(zyl::kErrorField, &error), zyl::kOk);
    EXPECT_EQ(error, zyl::kOk);
    EXPECT_EQ(GetInt(app, Request(kGetProperty, {Direct("Version")})), 5);

    // Two different mistakes with two codes: data of another type than the property's gives a bad
    // type, no data at all a bad value. Neither may change the property, which must still read 5
    // afterwards.
    Message wrong = Request(kSetProperty, {Direct("Version")});
    ASSERT_EQ(zyl::kOk, wrong.AddString(zyl::kDataField, "six"));
    ExpectNotUnderstood(app, wrong, zyl::kErrBadType);
    ExpectNotUnderstood(app, Request(kSetProperty, {Direct("Version")}), zyl::kErrBadValue);
    ExpectNotUnderstood(app, Request(zyl::kExecuteProperty, {Direct("Version")}),
                        zyl::kErrBadScriptSyntax);
    EXPECT_EQ(GetInt(app, Request(kGetProperty, {Direct("Version")})), 5);

    Message text =
        Request(kSetProperty, {Direct("Text"), Named("View", "Editor"), Index("Window", 0)});
    ASSERT_EQ(zyl::kOk, text.AddString(zyl::kDataField, "Buy bread"));
    // A status of kOk could still be a refusal, so the proof that the set worked is the read that
    // follows.
    ASSERT_EQ(Send(app, text, &reply), zyl::kOk);
    EXPECT_EQ(GetString(app, Request(kGetProperty, {Direct("Text"), Named("View", "Editor"),
                                                    Index("Window", 0)})),
              "Buy bread");

    // A window's title can be set, and the window is then found by its new name.
    Message title = Request(kSetProperty, {Direct("Title"), Index("Window", 1)});
    ASSERT_EQ(zyl::kOk, title.AddString(zyl::kDataField, "Renamed"));
    ASSERT_EQ(Send(app, title, &reply), zyl::kOk);
    // The old name is gone from the lookup, so a count of 2 shows that names are matched against
    // the current title. Window 1 keeps its two views.
    EXPECT_EQ(GetInt(app, Request(kCountProperties, {Direct("View"), Named("Window", "Renamed")})),
              2);
}

// One fault: the scenario line, the request, the reply time-out and what must come back.
struct FaultCase {
    // Becomes part of the gtest name through the generator at the end of the table, so it may hold
    // only letters and digits and must be unique there.
    const char* name;
    // One whole line of scenario text, appended to kSample.
    const char* fault;
    // A function rather than a finished message: it is called while the test runs, so that
    // failures of the EXPECTs inside Request belong to that test.
    std::function<Message()> request;
    // Must fit the fault: shorter than the delay where a time-out is expected, well above it where
    // the answer should still arrive.
    int64_t replyUs;
    // Gets the status as well as the reply, because some faults show in the send and others only
    // in the content of an answer that arrived.
    std::function<void(status_t, const Message&)> check;
};

// gtest finds this by argument-dependent lookup and prints the scenario line for the parameter;
// without it the struct would be shown as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.fault;
}

class PeerFault : public PeerProcess, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(PeerFault, GivesTheExpectedAnswerInTime)
{
    const FaultCase& c = GetParam();
    ChildProcess peer;
    // The fault goes after the complete sample tree, on a line of its own, so the objects that the
    // request names exist and only the fault changes the answer.
    ASSERT_TRUE(Start(std::string(kSample) + c.fault + "\n", &peer));
    Messenger app(peer.Pid());
    Message reply;
    status_t status = Send(app, c.request(), &reply, c.replyUs);
    c.check(status, reply);
    // The check functions do not know the peer, so its output is added here, and only when
    // something has failed.
    if (::testing::Test::HasFailure())
        ADD_FAILURE() << peer.DescribeOutput();
}

// A dropped request is not a time-out: the sender gets kOk and a message that says there will be
// no reply. ExpectTimedOut below covers the other case, where the sender waits in vain.
void ExpectNoReply(status_t status, const Message& reply)
{
    EXPECT_EQ(status, zyl::kOk);
    EXPECT_EQ(reply.what, zyl::kNoReply) << reply.ToString();
    EXPECT_FALSE(reply.HasField(zyl::kResultField));
}

void ExpectTimedOut(status_t status, const Message&)
{
    EXPECT_EQ(status, zyl::kErrTimedOut) << zyl::StatusText(status);
}

// The reply is a normal one and only its result is missing, so a client that looks no further than
// the status and the what would take it for a success.
void ExpectNoResult(status_t status, const Message& reply)
{
    ASSERT_EQ(status, zyl::kOk);
    EXPECT_EQ(reply.what, zyl::kReply);
    EXPECT_FALSE(reply.HasField(zyl::kResultField)) << reply.ToString();
}

// A plain function, so that it can stand in the table as the request of a case as well as being
// called directly.
Message NameRequest()
{
    return Request(kGetProperty, {Direct("Name")});
}

// The time-outs are in microseconds and the delays of the scenario in milliseconds. A delay of
// 1500 against 200000 is 1.5 s against 0.2 s and must time out; a delay of 200 against five
// seconds must not. The hang and silent cases use 0.3 s, since the whole time-out is spent
// waiting.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PeerFault,
    ::testing::Values(
        FaultCase{"Drop", "fault drop PGET Name", NameRequest, kSecondUs, ExpectNoReply},
        FaultCase{"Hang", "fault hang PGET Name", NameRequest, 300000, ExpectTimedOut},
        FaultCase{"SilentApplication", "silent", NameRequest, 300000, ExpectTimedOut},
        FaultCase{"DelayPastTheTimeOut", "fault delay 1500 PGET Name", NameRequest, 200000,
                  ExpectTimedOut},
        FaultCase{"DelayWithinTheTimeOut", "fault delay 200 PGET Name", NameRequest, 5 * kSecondUs,
                  [](status_t status, const Message& reply) {
                      ASSERT_EQ(status, zyl::kOk);
                      EXPECT_EQ(StringResult(reply), "Test Peer");
                  }},
        FaultCase{"NoResult", "fault no-result PGET Title Window[1]",
                  [] {
                      return Request(kGetProperty, {Direct("Title"), Index("Window", 1)});
                  },
                  kSecondUs, ExpectNoResult},
        FaultCase{"WrongTypeForAString", "fault wrong-type PGET Name", NameRequest, kSecondUs,
                  [](status_t status, const Message& reply) {
                      ASSERT_EQ(status, zyl::kOk);
                      std::string text;
                      EXPECT_EQ(reply.FindString(zyl::kResultField, &text), zyl::kErrBadType);
                      // The string is replaced by its length: "Test Peer" has nine characters, so
                      // the result is the integer 9.
                      EXPECT_EQ(IntResult(reply), int32_t(std::string("Test Peer").size()));
                  }},
        FaultCase{"WrongTypeForACount", "fault wrong-type PCNT View Window[*]",
                  [] {
                      // The window is given by name here, and the fault's "Window[*]" matches it:
                      // the star covers more than numeric indexes.
                      return Request(kCountProperties, {Direct("View"), Named("Window", "Notes")});
                  },
                  kSecondUs,
                  [](status_t status, const Message& reply) {
                      ASSERT_EQ(status, zyl::kOk);
                      int32_t count;
                      EXPECT_EQ(reply.FindInt32(zyl::kResultField, &count), zyl::kErrBadType);
                      // The opposite swap: the count of three views in "Notes" arrives as the text
                      // "3".
                      EXPECT_EQ(StringResult(reply), "3");
                  }},
        FaultCase{"WrongTypeForAMessenger", "fault wrong-type PGET Messenger **",
                  [] {
                      return Request(kGetProperty, {Direct("Messenger"), Index("Window", 0)});
                  },
                  kSecondUs,
                  [](status_t status, const Message& reply) {
                      ASSERT_EQ(status, zyl::kOk);
                      Messenger m;
                      // Any error will do here; what counts is that the result can't be taken for
                      // a messenger, while the next line finds a text in its place.
                      EXPECT_NE(reply.FindMessenger(zyl::kResultField, &m), zyl::kOk);
                      EXPECT_FALSE(StringResult(reply).empty());
                  }},
        FaultCase{"NotUnderstood", "fault not-understood PCNT Window",
                  [] { return Request(kCountProperties, {Direct("Window")}); }, kSecondUs,
                  [](status_t status, const Message& reply) {
                      ASSERT_EQ(status, zyl::kOk);
                      EXPECT_EQ(reply.what, zyl::kMessageNotUnderstood);
                      EXPECT_TRUE(reply.HasField(zyl::kErrorField));
                      EXPECT_TRUE(reply.HasField(zyl::kMessageField));
                      EXPECT_FALSE(reply.HasField(zyl::kResultField));
                  }},
        // Only the request that matches meets the fault.
        FaultCase{"OtherRequestsAreUntouched", "fault drop PGET Title Window[1]",
                  [] {
                      // Same command and property as the fault, but window 0 where the fault names
                      // window 1.
                      return Request(kGetProperty, {Direct("Title"), Index("Window", 0)});
                  },
                  kSecondUs,
                  [](status_t status, const Message& reply) {
                      ASSERT_EQ(status, zyl::kOk);
                      EXPECT_EQ(StringResult(reply), "Notes");
                  }},
        // A fault aimed at requests arriving at a window leaves the same request sent to the
        // application alone.
        FaultCase{"TargetIsWhereTheRequestArrived", "fault drop at window * PGET Title",
                  [] {
                      // This request is resolved to a window but arrives at the application, and
                      // "at window" goes by the arrival.
                      return Request(kGetProperty, {Direct("Title"), Index("Window", 0)});
                  },
                  kSecondUs,
                  [](status_t status, const Message& reply) {
                      ASSERT_EQ(status, zyl::kOk);
                      EXPECT_EQ(StringResult(reply), "Notes");
                  }}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_F(PeerProcess, FaultAimedAtAWindowMeetsRequestsThroughItsMessenger)
{
    ChildProcess peer;
    // The pattern matches "Inspector" and not "Notes", so the two windows can be compared under
    // one fault. Fetching their messengers goes through the application and asks for another
    // property, so the fault does not touch it.
    ASSERT_TRUE(Start(std::string(kSample) + "fault drop at window Insp* PGET Title\n", &peer));
    Messenger app(peer.Pid());
    Messenger notes =
        GetMessenger(app, Request(kGetProperty, {Direct("Messenger"), Index("Window", 0)}));
    Messenger inspector =
        GetMessenger(app, Request(kGetProperty, {Direct("Messenger"), Index("Window", 1)}));
    EXPECT_EQ(GetString(notes, Request(kGetProperty, {Direct("Title")})), "Notes");
    Message reply;
    // The send succeeds although the request is dropped, as in ExpectNoReply; only the what of the
    // reply shows it.
    ASSERT_EQ(Send(inspector, Request(kGetProperty, {Direct("Title")}), &reply), zyl::kOk);
    EXPECT_EQ(reply.what, zyl::kNoReply) << reply.ToString();
}

TEST_F(PeerProcess, StaysResponsiveAfterAHungRequest)
{
    ChildProcess peer;
    ASSERT_TRUE(Start(std::string(kSample) + "fault hang PGET Name\n", &peer));
    Messenger app(peer.Pid());
    Message reply;
    // Short, because the request is certain to use up the whole 0.2 s.
    EXPECT_EQ(Send(app, NameRequest(), &reply, 200000), zyl::kErrTimedOut);
    // The same messenger and a fresh one both get the next answers, not the hung one's.
    EXPECT_EQ(GetInt(app, Request(kCountProperties, {Direct("Window")})), 2);
    EXPECT_EQ(GetInt(Messenger(peer.Pid()),
                     Request(kCountProperties, {Direct("View"), Index("Window", 1)})),
              2);
    // The fault is not used up by the first match: the same request hangs again, and the peer
    // still answers others after it.
    EXPECT_EQ(Send(app, NameRequest(), &reply, 200000), zyl::kErrTimedOut);
    EXPECT_EQ(GetString(app, Request(kGetProperty, {Direct("Title"), Index("Window", 0)})),
              "Notes");
}

TEST_F(PeerProcess, ExitFaultKillsThePeerMidRequest)
{
    ChildProcess peer;
    // The fault names the view "Status", the third of window 0. View 1 is asked first, to show
    // that the peer runs and that a neighbouring request doesn't end it.
    ASSERT_TRUE(
        Start(std::string(kSample) + "fault exit 7 PGET InternalName View[2] Window[0]\n", &peer));
    Messenger app(peer.Pid());
    EXPECT_EQ(GetString(app, Request(kGetProperty, {Direct("InternalName"), Index("View", 1),
                                                    Index("Window", 0)})),
              "Editor");
    Message reply;
    // The reply time-out is long: the send must fail because the peer went, not because
    // the time ran out.
    status_t status = Send(
        app, Request(kGetProperty, {Direct("InternalName"), Index("View", 2), Index("Window", 0)}),
        &reply, 30 * kSecondUs);
    EXPECT_EQ(status, zyl::kErrGone) << zyl::StatusText(status);
    auto exit = peer.WaitExit(5s);
    ASSERT_TRUE(exit);
    EXPECT_TRUE(exit->exited);
    // The exit code comes from the scenario line, which shows that the fault ended the process and
    // not a crash or a signal.
    EXPECT_EQ(exit->code, 7);
    // A dead application drops out of the registry, and later sends fail at once.
    EXPECT_TRUE(zyl::test::WaitForAppGone(peer.Pid(), 5s));
    // Which error comes back is left open, since only the refusal to deliver matters.
    EXPECT_NE(Send(app, NameRequest(), &reply, 30 * kSecondUs), zyl::kOk);
}

TEST_F(PeerProcess, LogsEveryRequestWithItsTargetCommandAndStack)
{
    // Lines already in the log stay: the peer appends.
    ASSERT_TRUE(zyl::test::WriteFile(LogPath(), "earlier line\n"));
    ChildProcess peer;
    // The fault line makes the window count a dropped request, so the log can show that a request
    // is recorded even if it gets no answer.
    ASSERT_TRUE(Start(std::string(kSample) + "fault drop PCNT Window\n", &peer));
    Messenger app(peer.Pid());
    Message reply;
    ASSERT_EQ(Send(app, NameRequest(), &reply), zyl::kOk);
    ASSERT_EQ(Send(app, Request(kCountProperties, {Direct("Window")}), &reply), zyl::kOk);
    ASSERT_EQ(Send(app,
                   Request(kGetProperty,
                           {Direct("InternalName"), Index("View", 1), Named("Window", "Notes")}),
                   &reply),
              zyl::kOk);
    Messenger inspector =
        GetMessenger(app, Request(kGetProperty, {Direct("Messenger"), Reverse("Window", 0)}));
    ASSERT_EQ(Send(inspector, Request(kGetProperty, {Direct("Title")}), &reply), zyl::kOk);
    Messenger editor = GetMessenger(
        inspector, Request(kGetProperty, {Direct("Messenger"), Named("View", "Values")}));
    ASSERT_EQ(Send(editor, Message(zyl::kGetSupportedSuites), &reply), zyl::kOk);
    Message set = Request(kSetProperty, {Direct("Title"), Index("Window", 0)});
    // The data of a set is not part of a log line: the expected entry for this request ends with
    // "Title", and the tab inside the text does not appear.
    ASSERT_EQ(zyl::kOk, set.AddString(zyl::kDataField, "Tab\there"));
    ASSERT_EQ(Send(app, set, &reply), zyl::kOk);
    ASSERT_EQ(Send(app, Request(kGetProperty, {Direct("Title")}), &reply),
              zyl::kOk);  // not understood

    // A log line gives where the request arrived, the command, and then the specifiers from the
    // outermost to the innermost, the reverse of the order in Request. Each begins with its kind:
    // 6 "Window" "Notes" is by name, 2 "View" 1 by index, 3 "Window" 0 by reverse index. Refused
    // and dropped requests are listed like the others.
    std::vector<std::string> expected = {
        "earlier line",
        "app PGET | 1 \"Name\"",
        "app PCNT | 1 \"Window\"",
        "app PGET | 6 \"Window\" \"Notes\" | 2 \"View\" 1 | 1 \"InternalName\"",
        "app PGET | 3 \"Window\" 0 | 1 \"Messenger\"",
        "window \"Inspector\" PGET | 1 \"Title\"",
        "window \"Inspector\" PGET | 6 \"View\" \"Values\" | 1 \"Messenger\"",
        "view \"Values\" SUIT",
        "app PSET | 2 \"Window\" 0 | 1 \"Title\"",
        "app PGET | 1 \"Title\"",
    };
    // The whole log is compared, so requests sent by the helpers count too: each GetMessenger
    // above has its own line, and a request added to this test needs one here.
    EXPECT_EQ(LogLines(), expected);
}

TEST_F(PeerProcess, StopsCleanlyOnSigtermAndOnTheQuitRequest)
{
    for (bool bySignal : {true, false}) {
        SCOPED_TRACE(bySignal ? "SIGTERM" : "'_QRQ'");
        ChildProcess peer;
        // A silent peer answers no requests, yet it must still obey both ways of being stopped.
        ASSERT_TRUE(Start(std::string(kSample) + "silent\n", &peer));
        pid_t pid = peer.Pid();
        if (bySignal)
            peer.Kill(SIGTERM);
        else
            ASSERT_EQ(Messenger(pid).SendMessage(zyl::kQuitRequested), zyl::kOk);
        // An empty result means that the process was still running after five seconds.
        auto exit = peer.WaitExit(5s);
        ASSERT_TRUE(exit) << peer.DescribeOutput();
        EXPECT_TRUE(exit->Ok()) << exit->Describe() << peer.DescribeOutput();
        EXPECT_TRUE(zyl::test::WaitForAppGone(pid, 1s));
        // Nothing of the application is left in the runtime directory.
        std::error_code ec;
        // Looks at the names directly in this directory, for any that contains the process id.
        // With the error code given, a directory that can't be opened yields no entries instead of
        // throwing.
        for (const auto& entry : std::filesystem::directory_iterator(fRuntime.PlatformDir(), ec))
            EXPECT_EQ(entry.path().filename().string().find(std::to_string(pid)), std::string::npos)
                << entry.path();
    }
}

TEST_F(PeerProcess, RefusesABadScenarioWithItsLine)
{
    std::string path = fRuntime.File("bad.scn");
    // The string opened on the third line has no closing quote, hence the "bad.scn:3" in the
    // expected message.
    ASSERT_TRUE(zyl::test::WriteFile(path, "app A\nwindow W\n  view \"unterminated\n"));
    ChildProcess peer;
    // Started directly and not through Start, which waits for a "ready" that must not come here.
    ASSERT_TRUE(peer.Start(zyl::test::BinaryPath("vantrel-peer"), {path}, {}, fRuntime.Path()));
    auto exit = peer.WaitExit(5s);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->code, 2);
    EXPECT_NE(peer.Stderr().find("bad.scn:3: unterminated string"), std::string::npos)
        << peer.Stderr();
    // No "ready" was printed and, by the next check, nothing was registered: a bad scenario is
    // refused before the peer appears as an application.
    EXPECT_EQ(peer.Stdout(), "");
    EXPECT_TRUE(zyl::test::WaitForAppCount(0, 1s));
}

TEST_F(PeerProcess, RefusesABadCommandLine)
{
    // In order: no scenario, a file that does not exist, two scenarios, an option without its
    // value, and an unknown option. All end with code 2, the same as a scenario that can't be
    // parsed.
    const std::vector<std::vector<std::string>> cases = {
        {}, {fRuntime.File("missing.scn")}, {"a.scn", "b.scn"}, {"a.scn", "--log"}, {"--frob"}};
    for (const auto& args : cases) {
        ChildProcess peer;
        ASSERT_TRUE(peer.Start(zyl::test::BinaryPath("vantrel-peer"), args, {}, fRuntime.Path()));
        auto exit = peer.WaitExit(5s);
        ASSERT_TRUE(exit);
        EXPECT_EQ(exit->code, 2) << args.size();
        EXPECT_FALSE(peer.Stderr().empty());
    }
}

TEST_F(PeerProcess, SampleScenarioRuns)
{
    ChildProcess peer;
    std::string sample =
        zyl::test::ReadFile(zyl::test::SourcePath("tests/peer/scenarios/sample.scn")).value_or("");
    // Separates a sample file that is missing or empty from one that the peer refuses.
    ASSERT_FALSE(sample.empty());
    ASSERT_TRUE(Start(sample, &peer));
    Messenger app(peer.Pid());
    EXPECT_EQ(GetString(app, NameRequest()), "Sample Peer");
    EXPECT_EQ(GetInt(app, Request(kCountProperties, {Direct("Window")})), 2);
}

}  // namespace

namespace {

// The browser's start-up crawl of one application, step by step: each entry is its outline
// level and text. Failures are skipped silently, as the browser does.
std::vector<std::pair<int, std::string>> Crawl(const Messenger& app)
{
    std::vector<std::pair<int, std::string>> entries;
    Message reply;
    std::string text;
    int32_t windows = 0;
    // Each call overwrites the shared reply, so a result must be read before the next request. A
    // true result means only that an answer came; a refusal passes too, and is caught by the
    // failing lookup after it.
    auto ok = [&](const Message& request) { return Send(app, request, &reply) == zyl::kOk; };
    if (!ok(Request(kGetProperty, {Direct("Name")})) ||
        reply.FindString(zyl::kResultField, &text) != zyl::kOk)
        return entries;
    entries.emplace_back(0, text);
    if (!ok(Request(kCountProperties, {Direct("Window")})) ||
        reply.FindInt32(zyl::kResultField, &windows) != zyl::kOk)
        return entries;
    for (int32_t w = 0; w < windows; ++w) {
        // Without an answer the window is skipped altogether, its views included.
        if (!ok(Request(kGetProperty, {Direct("Title"), Index("Window", w)})))
            continue;
        // An answer without a usable title only leaves out the window's own entry; its views are
        // still asked for and then follow the previous window's entries in the list.
        if (reply.FindString(zyl::kResultField, &text) == zyl::kOk)
            entries.emplace_back(1, text);
        int32_t views = 0;
        // Without a usable count there are no views to ask for; the window's title stays in the
        // list and the crawl moves on.
        if (!ok(Request(kCountProperties, {Direct("View"), Index("Window", w)})) ||
            reply.FindInt32(zyl::kResultField, &views) != zyl::kOk)
            continue;
        for (int32_t v = 0; v < views; ++v) {
            // The first view that fails ends this window's list: later views are not asked, and
            // the names already found stay.
            if (!ok(Request(kGetProperty,
                            {Direct("InternalName"), Index("View", v), Index("Window", w)})) ||
                reply.FindString(zyl::kResultField, &text) != zyl::kOk)
                break;
            entries.emplace_back(2, text);
        }
    }
    return entries;
}

}  // namespace

TEST_F(PeerProcess, FaultsScenarioBreaksEachStepOfTheCrawl)
{
    ChildProcess peer;
    std::string faults =
        zyl::test::ReadFile(zyl::test::SourcePath("tests/peer/scenarios/faults.scn")).value_or("");
    ASSERT_FALSE(faults.empty());
    ASSERT_TRUE(Start(faults, &peer));
    // "Listed Anyway" belongs to a second window that gave no title, so it appears to stand under
    // "Slow Title". "Third View Fails" keeps the two names read before its failure, and the fifth
    // window leaves no entry at all.
    std::vector<std::pair<int, std::string>> expected = {
        {0, "Faulty Peer"}, {1, "Slow Title"},       {2, "A"},   {2, "Listed Anyway"},
        {1, "Wrong Count"}, {1, "Third View Fails"}, {2, "One"}, {2, "Two"},
    };
    EXPECT_EQ(Crawl(Messenger(peer.Pid())), expected) << peer.DescribeOutput();
    // Every request of the crawl reached the peer and was logged, the faulty ones included:
    // name and window count, then per window its title, its view count and the view names
    // asked (1, 1, none, 3, none).
    EXPECT_EQ(LogLines().size(), 2u + 5 * 2 + 1 + 1 + 0 + 3 + 0)
        << zyl::test::ReadFile(LogPath()).value_or("");
}
