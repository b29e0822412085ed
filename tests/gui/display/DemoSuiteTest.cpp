// The sample application's own suite, run headless (ZYL_DISPLAY=headless) over real sockets:
// every one of the seven commands does something real, bad requests are refused with a reason,
// and scripted changes reach the windows' models. Also: without a display and without the
// headless setting the demo stops at once with the one clear line.
#include <filesystem>
#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "DemoProcess.h"
#include "interface/Display.h"
#include "messaging/Codes.h"
#include "messaging/Message.h"
#include "messaging/PropertyInfo.h"
#include "testsupport/Apps.h"
#include "testsupport/Files.h"
#include "testsupport/TempRuntimeDir.h"

namespace zyl::test {
namespace {

constexpr const char* kDemoSuite = "suite/vnd.Zyl-Tarn-demo";

// Every test gets its own runtime directory and demo process, so the model starts with two notes
// and no beeps each time. The absolute counts in the tests rely on that.
class DemoSuite : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The directory comes first because the demo is started inside it. A fatal failure here
        // skips the test body, but TearDown still runs.
        ASSERT_TRUE(fRuntime.Ok()) << fRuntime.Error();
        ASSERT_TRUE(fDemo.Start({{"ZYL_DISPLAY", "headless"}}));
    }
    void TearDown() override
    {
        // False when the demo never started or has already ended; asking it to quit would then
        // only add a second failure.
        if (fDemo.Child().Running()) {
            EXPECT_TRUE(fDemo.Quit());
        }
        // Read after the demo has quit, so that reports a sanitizer prints at exit, such as leaks,
        // are included.
        const std::string errors = fDemo.Child().Stderr();
        EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    }

    // A request on the application's "Note" (index < 0: direct) or another property.
    static Message Note(uint32_t what, int32_t index = -1, bool reverse = false)
    {
        Message request(what);
        if (index < 0) {
            EXPECT_EQ(kOk, request.AddSpecifier("Note"));
        } else {
            // The specifier is put together by hand because its kind, forward or reverse, is the
            // `what` of the specifier message. Reverse index 0 is the last note.
            Message specifier(reverse ? kReverseIndexSpecifier : kIndexSpecifier);
            EXPECT_EQ(kOk, specifier.AddString(kPropertyField, "Note"));
            EXPECT_EQ(kOk, specifier.AddInt32(kIndexField, index));
            EXPECT_EQ(kOk, request.AddSpecifier(specifier));
        }
        return request;
    }
    // Only the bare property name, for requests that the application answers without an index.
    static Message Direct(uint32_t what, const char* property)
    {
        Message request(what);
        EXPECT_EQ(kOk, request.AddSpecifier(property));
        return request;
    }

    // A failed send is recorded but the test goes on with an empty reply. A refusal counts as a
    // reply, so callers must look at its `what` or its fields themselves.
    Message Ask(const Message& request)
    {
        Message reply;
        EXPECT_TRUE(fDemo.Send(request, &reply));
        return reply;
    }
    int32_t AskInt32(const Message& request)
    {
        Message reply = Ask(request);
        // Starts at a value that no test expects, so a lookup that fails cannot look like a right
        // answer.
        int32_t value = INT32_MIN;
        EXPECT_EQ(reply.FindInt32(kResultField, &value), kOk) << reply.ToString();
        return value;
    }
    std::string AskString(const Message& request)
    {
        Message reply = Ask(request);
        std::string value;
        EXPECT_EQ(reply.FindString(kResultField, &value), kOk) << reply.ToString();
        return value;
    }
    // A change done: 'RPLY' with "error" 0.
    void ExpectDone(const Message& request)
    {
        Message reply = Ask(request);
        // Starts at -1 so that a reply lacking the field is not mistaken for one with error 0.
        int32_t error = -1;
        EXPECT_EQ(reply.what, kReply) << reply.ToString();
        EXPECT_EQ(reply.FindInt32(kErrorField, &error), kOk) << reply.ToString();
        EXPECT_EQ(error, kOk);
    }

    // Declared before the demo, so the directory is created first and, as members are destroyed in
    // reverse order, removed only after the process object is gone.
    TempRuntimeDir fRuntime;
    DemoProcess fDemo;
};

// Follows one list through all its changes, so the order of the steps matters. After the two
// creates it holds the welcome note, the second note, "third" and an empty one at indexes 0 to 3.
TEST_F(DemoSuite, NotesAnswerCountCreateGetSetAndDelete)
{
    EXPECT_EQ(AskInt32(Note(kCountProperties)), 2);
    Message create = Note(kCreateProperty);
    ASSERT_EQ(kOk, create.AddString(kDataField, "third"));
    EXPECT_EQ(AskInt32(create), 2) << "the new note's index";
    EXPECT_EQ(AskInt32(Note(kCreateProperty)), 3) << "a note without data is empty";
    EXPECT_EQ(AskInt32(Note(kCountProperties)), 4);
    EXPECT_EQ(AskString(Note(kGetProperty, 2)), "third");
    EXPECT_EQ(AskString(Note(kGetProperty, 3)), "");
    // With four notes, reverse index 1 is 4 - 1 - 1 = 2, the same note as the forward lookup of
    // "third" above.
    EXPECT_EQ(AskString(Note(kGetProperty, 1, true)), "third") << "reverse index 1: last but one";
    EXPECT_EQ(AskString(Note(kGetProperty, 0)), "Welcome to the demo");

    Message set = Note(kSetProperty, 1);
    ASSERT_EQ(kOk, set.AddString(kDataField, "changed"));
    ExpectDone(set);
    EXPECT_EQ(AskString(Note(kGetProperty, 1)), "changed");

    // Deletes the first note and then the last, which leaves "changed" and "third". The remaining
    // notes move down, so "changed" is now index 0.
    ExpectDone(Note(kDeleteProperty, 0));
    ExpectDone(Note(kDeleteProperty, 0, true));
    EXPECT_EQ(AskInt32(Note(kCountProperties)), 2);
    EXPECT_EQ(AskString(Note(kGetProperty, 0)), "changed");
    EXPECT_EQ(AskString(Note(kGetProperty, 1)), "third");
}

// Executing "Beep" answers with the new count. Setting 40 after two beeps and then getting 41
// shows that the set replaces the counter; adding to it would give 43.
TEST_F(DemoSuite, BeepExecutesAndBeepsCanBeSet)
{
    EXPECT_EQ(AskInt32(Direct(kGetProperty, "Beeps")), 0);
    EXPECT_EQ(AskInt32(Direct(kExecuteProperty, "Beep")), 1);
    EXPECT_EQ(AskInt32(Direct(kExecuteProperty, "Beep")), 2);
    Message set = Direct(kSetProperty, "Beeps");
    ASSERT_EQ(kOk, set.AddInt32(kDataField, 40));
    ExpectDone(set);
    EXPECT_EQ(AskInt32(Direct(kExecuteProperty, "Beep")), 41);
    // The counter shows in the main window's box.
    EXPECT_TRUE(Eventually(
        [&] { return fDemo.GetString("Label", kMainTitle, "Main/Counter") == "Beeps: 41"; },
        "the counter's label"));
    // Polled because the window is updated apart from the reply. Only an outdated text is
    // tolerated: a round in which GetString gets no result records a test failure, even if a later
    // round succeeds.
    EXPECT_TRUE(Eventually(
        [&] {
            std::optional<std::string> log =
                fDemo.GetString("Text", kMainTitle, "Main/scroller/Log");
            return log && log->find("Beep 41") != std::string::npos;
        },
        "the log line"));
}

TEST_F(DemoSuite, SuitesListTheDemoSuiteWithItsPropertyInfo)
{
    Message reply = Ask(Message(kGetSupportedSuites));
    std::vector<std::string> suites;
    std::string suite;
    // The number of suites is not known beforehand, so the index runs until a lookup fails.
    for (int32_t i = 0; reply.FindString(kSuitesField, i, &suite) == kOk; ++i)
        suites.push_back(suite);
    ASSERT_FALSE(suites.empty()) << reply.ToString();
    // The order counts: the demo's own suite has to come before the inherited one, and the "info"
    // entry read below at index 0 belongs to it.
    EXPECT_EQ(suites.front(), kDemoSuite);
    EXPECT_GT(suites.size(), 1u) << "the application suite follows";

    const void* data = nullptr;
    ssize_t size = 0;
    ASSERT_EQ(reply.FindData("info", kPropertyInfoType, 0, &data, &size), kOk) << reply.ToString();
    PropertyInfo info;
    ASSERT_EQ(info.Unflatten(kPropertyInfoType, data, size_t(size)), kOk);
    std::vector<std::string> names;
    for (int32_t i = 0; i < info.CountProperties(); ++i)
        names.push_back(info.Properties()[i].name);
    // "Note" occurs three times because its commands are split over entries by the specifiers they
    // take. The order is part of the check, as the entry at index 2 is examined next.
    EXPECT_EQ(names, (std::vector<std::string>{"Note", "Note", "Note", "Beep", "Beeps"}));
    // The entry that gets, sets and deletes a note names those commands and both index kinds.
    const PropertyEntry& one = info.Properties()[2];
    EXPECT_EQ(one.commands[0], kGetProperty);
    EXPECT_EQ(one.commands[1], kSetProperty);
    EXPECT_EQ(one.commands[2], kDeleteProperty);
    EXPECT_EQ(one.specifiers[0], kIndexSpecifier);
    EXPECT_EQ(one.specifiers[1], kReverseIndexSpecifier);
    EXPECT_EQ(one.types[0], kStringType);
}

// Each case breaks one rule, and the expected code tells which: a bad index, a bad value, a bad
// type, or a command and specifier that do not go together.
TEST_F(DemoSuite, BadRequestsAreRefusedWithAReason)
{
    struct Case {
        const char* what;
        Message request;
        status_t error;
    };
    // The second string makes this a name specifier, a kind that "Note" does not take.
    Message byName(kGetProperty);
    ASSERT_EQ(kOk, byName.AddSpecifier("Note", "Welcome to the demo"));
    // Note 0 exists, so the missing data is the only ground for refusing this.
    Message setWithoutData = Note(kSetProperty, 0);
    Message negativeBeeps = Direct(kSetProperty, "Beeps");
    ASSERT_EQ(kOk, negativeBeeps.AddInt32(kDataField, -1));
    Message createWithNumber = Note(kCreateProperty);
    ASSERT_EQ(kOk, createWithNumber.AddInt32(kDataField, 7));
    std::vector<Case> cases;
    // With two notes the valid indexes are 0 and 1 in both directions; reverse index 2 would be 2
    // - 1 - 2 = -1.
    cases.push_back({"index past the end", Note(kGetProperty, 2), kErrBadIndex});
    cases.push_back({"reverse index past the start", Note(kGetProperty, 2, true), kErrBadIndex});
    cases.push_back({"a note by name", byName, kErrBadScriptSyntax});
    cases.push_back({"set without data", setWithoutData, kErrBadValue});
    cases.push_back({"negative beeps", negativeBeeps, kErrBadValue});
    // A number where text is expected is a wrong type, while -1 for "Beeps" above has the right
    // type but a wrong value.
    cases.push_back({"create with a number", createWithNumber, kErrBadType});
    cases.push_back({"execute a note", Note(kExecuteProperty), kErrBadScriptSyntax});
    cases.push_back({"get the beep", Direct(kGetProperty, "Beep"), kErrBadScriptSyntax});
    cases.push_back({"count one note", Note(kCountProperties, 0), kErrBadScriptSyntax});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Message reply = Ask(c.request);
        // Starts at 0, which is none of the expected codes, so a missing field fails the
        // comparison too.
        int32_t error = 0;
        std::string why;
        EXPECT_EQ(reply.what, kMessageNotUnderstood) << reply.ToString();
        EXPECT_EQ(reply.FindInt32(kErrorField, &error), kOk);
        EXPECT_EQ(error, c.error) << reply.ToString();
        EXPECT_EQ(reply.FindString(kMessageField, &why), kOk);
        EXPECT_FALSE(why.empty());
    }
    // Checked once after all cases, since they share one demo: a refused set or create must leave
    // both the notes and the counter as they were.
    EXPECT_EQ(AskInt32(Note(kCountProperties)), 2) << "nothing changed";
    EXPECT_EQ(AskInt32(Direct(kGetProperty, "Beeps")), 0);
}

// The text depends on what fails to match. If no command of the property takes that kind of
// specifier, the kind alone is named. If the kind is known but not for this command, both are
// named: "Note" takes a direct specifier for counting and creating, so getting it directly is
// refused with 'PGET' in the text.
TEST_F(DemoSuite, RefusalsNameTheKindOrTheCommandThatIsNotTaken)
{
    const std::string app = " of the application \"vantrel-demo\"";
    Message byName(kGetProperty);
    (void)byName.AddSpecifier("Note", "Welcome to the demo");
    // Built with an index because "Beep" takes the direct specifier only.
    Message beepByIndex(kExecuteProperty);
    (void)beepByIndex.AddSpecifier("Beep", int32_t(0));
    const struct {
        const char* what;
        Message request;
        std::string text;
    } cases[] = {
        {"a note by name", byName,
         "the name specifier is not supported for property \"Note\"" + app},
        {"the beep by index", beepByIndex,
         "the index specifier is not supported for property \"Beep\"" + app},
        {"get the beep", Direct(kGetProperty, "Beep"),
         "command 'PGET' with the direct specifier is not supported for property \"Beep\"" + app},
        {"count one note", Note(kCountProperties, 0),
         "command 'PCNT' with the index specifier is not supported for property \"Note\"" + app},
        {"get all notes", Note(kGetProperty),
         "command 'PGET' with the direct specifier is not supported for property \"Note\"" + app},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Message reply = Ask(c.request);
        int32_t error = 0;
        std::string why;
        EXPECT_EQ(reply.FindInt32(kErrorField, &error), kOk) << reply.ToString();
        EXPECT_EQ(error, kErrBadScriptSyntax);
        EXPECT_EQ(reply.FindString(kMessageField, &why), kOk);
        EXPECT_EQ(why, c.text);
    }
}

// The specifiers as a user reads them, the one resolved first first; added in reverse.
Message Stack(uint32_t what, std::initializer_list<Message> topFirst)
{
    Message msg(what);
    // For {note0, bogus}, bogus is added first and note0 last, which leaves note0 on top to be
    // resolved first. The free functions are needed because an initializer_list has no rbegin of
    // its own.
    for (auto it = std::rbegin(topFirst); it != std::rend(topFirst); ++it)
        EXPECT_EQ(kOk, msg.AddSpecifier(*it));
    return msg;
}

// Builds a single specifier message for Stack. The index is written only for the two index kinds
// and the name only when given, so Record(kNameSpecifier, "Foo", 0, "x") carries "x" and no index.
Message Record(uint32_t kind, const char* property, int32_t index = 0, const char* name = nullptr)
{
    Message record(kind);
    EXPECT_EQ(kOk, record.AddString(kPropertyField, property));
    if (kind == kIndexSpecifier || kind == kReverseIndexSpecifier) {
        EXPECT_EQ(kOk, record.AddInt32(kIndexField, index));
    }
    if (name) {
        EXPECT_EQ(kOk, record.AddString(kNameField, name));
    }
    return record;
}

// The top specifier of every request here is one the application can answer; a second one below it
// is left over. The request has to be refused before its command is carried out, since otherwise a
// delete would hit note 0 although the script meant something beneath it.
TEST_F(DemoSuite, ASpecifierLeftOverIsRefusedAndNothingIsDone)
{
    const Message note0 = Record(kIndexSpecifier, "Note", 0);
    const Message bogus = Record(kIndexSpecifier, "Bogus", 99);
    const Message foo = Record(kNameSpecifier, "Foo", 0, "x");
    struct Case {
        const char* what;
        Message request;
        std::string text;
    };
    // The pieces join to: index "Bogus" = 99 was not resolved: the application "vantrel-demo"
    // answers index "Note" = 0 and takes no specifier below it.
    const std::string app = " was not resolved: the application \"vantrel-demo\" answers ";
    const std::string tail = " and takes no specifier below it";
    // The data is valid here and in the next two requests, so the leftover specifier is the only
    // reason to refuse them.
    Message setNote = Stack(kSetProperty, {note0, bogus});
    ASSERT_EQ(kOk, setNote.AddString(kDataField, "overwritten"));
    Message setBeeps = Stack(kSetProperty, {Record(kDirectSpecifier, "Beeps"), bogus});
    ASSERT_EQ(kOk, setBeeps.AddInt32(kDataField, 7));
    Message create = Stack(kCreateProperty, {Record(kDirectSpecifier, "Note"), foo});
    ASSERT_EQ(kOk, create.AddString(kDataField, "never added"));
    std::vector<Case> cases;
    cases.push_back({"delete a note", Stack(kDeleteProperty, {note0, bogus}),
                     "index \"Bogus\" = 99" + app + "index \"Note\" = 0" + tail});
    cases.push_back({"execute Beep",
                     Stack(kExecuteProperty, {Record(kDirectSpecifier, "Beep"), foo}),
                     "name \"Foo\" = \"x\"" + app + "direct \"Beep\"" + tail});
    cases.push_back(
        {"set a note", setNote, "index \"Bogus\" = 99" + app + "index \"Note\" = 0" + tail});
    cases.push_back(
        {"set Beeps", setBeeps, "index \"Bogus\" = 99" + app + "direct \"Beeps\"" + tail});
    cases.push_back(
        {"create a note", create, "name \"Foo\" = \"x\"" + app + "direct \"Note\"" + tail});
    // Requests that change nothing are held to the same rule, so a script does not get the value
    // of the wrong object.
    cases.push_back({"get a note", Stack(kGetProperty, {note0, bogus}),
                     "index \"Bogus\" = 99" + app + "index \"Note\" = 0" + tail});
    cases.push_back({"count notes",
                     Stack(kCountProperties, {Record(kDirectSpecifier, "Note"), bogus}),
                     "index \"Bogus\" = 99" + app + "direct \"Note\"" + tail});
    // "Name" is not among the demo suite's own properties, so this covers a property answered from
    // outside that suite.
    cases.push_back(
        {"get Name",
         Stack(kGetProperty, {Record(kDirectSpecifier, "Name"), Record(kDirectSpecifier, "Bogus")}),
         "direct \"Bogus\"" + app + "direct \"Name\"" + tail});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Message reply = Ask(c.request);
        int32_t error = 0;
        std::string why;
        EXPECT_EQ(reply.what, kMessageNotUnderstood) << reply.ToString();
        EXPECT_EQ(reply.FindInt32(kErrorField, &error), kOk);
        EXPECT_EQ(error, kErrBadScriptSyntax);
        EXPECT_EQ(reply.FindString(kMessageField, &why), kOk);
        EXPECT_EQ(why, c.text);
    }
    // The count alone would miss a delete and a create that cancel out, 2 - 1 + 1 = 2, so the
    // first note's text is compared as well.
    EXPECT_EQ(AskInt32(Note(kCountProperties)), 2) << "no note deleted or added";
    EXPECT_EQ(AskString(Note(kGetProperty, 0)), "Welcome to the demo");
    EXPECT_EQ(AskInt32(Direct(kGetProperty, "Beeps")), 0) << "no beep, no set";
}

TEST_F(DemoSuite, ScriptedNotesReachTheNotesWindow)
{
    // "Notes", the notes, "Colours" and its three colours.
    auto items = [&] {
        Message count =
            DemoProcess::Request(kCountProperties, "Item", kNotesTitle, "Notes/NoteList");
        Message reply;
        int32_t n = -1;
        // The condition is the whole && expression: n is returned only if the send and the lookup
        // both succeed, and -1, which no expected count equals, otherwise.
        return fDemo.Send(count, &reply) && reply.FindInt32(kResultField, &n) == kOk ? n : -1;
    };
    // One heading and two notes, then the other heading and its three colours, 7 rows in all.
    EXPECT_EQ(items(), 2 + 2 + 3);
    Message create = Note(kCreateProperty);
    ASSERT_EQ(kOk, create.AddString(kDataField, "from a script"));
    EXPECT_EQ(AskInt32(create), 2);
    // The reply to the create says nothing about the list on screen, so the row count is polled
    // until it reaches 8.
    EXPECT_TRUE(Eventually([&] { return items() == 2 + 3 + 3; }, "the new note in the list"));
    // The "Notes" heading is row 0, so a note's row is its index plus one: the new note 2 is at
    // row 3.
    const Message third =
        DemoProcess::ItemRequest(kGetProperty, "Text", 3, kNotesTitle, "Notes/NoteList");
    EXPECT_EQ(AskString(third), "from a script");
}

// Stands outside the fixture because the demo is not meant to come up. The child is started
// directly, as DemoProcess::Start would wait for windows and report their absence as a failure.
TEST(DemoWithoutDisplay, StopsAtOnceWithTheClearLine)
{
    TempRuntimeDir runtime;
    ASSERT_TRUE(runtime.Ok()) << runtime.Error();
    DemoProcess demo;
    // Both variables are passed explicitly, so that settings of the environment the tests run in
    // do not decide the outcome.
    ASSERT_TRUE(
        demo.Child().Start(BinaryPath("vantrel-demo"), {}, {{"DISPLAY", ""}, {"ZYL_DISPLAY", ""}}));
    std::optional<ExitStatus> status = demo.Child().WaitExit(Deadline(kStartTimeout));
    ASSERT_TRUE(status) << demo.Child().DescribeOutput();
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 1);
    // The whole of the error output is compared, so one extra line, such as a second message,
    // fails the test.
    EXPECT_EQ(demo.Child().Stderr(), std::string(kNoDisplayText) + "\n");
    EXPECT_TRUE(WaitForAppCount(0, kSettleTimeout)) << "the registry entry goes with it";
    // With an error_code the iterator does not throw if the directory cannot be opened; it equals
    // the end iterator, and the loop has no rounds.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(runtime.PlatformDir(), error))
        EXPECT_FALSE(entry.is_socket()) << "the socket stays behind: " << entry.path();
}

}  // namespace
}  // namespace zyl::test
