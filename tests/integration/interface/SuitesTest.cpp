// The toolkit's scripting suites seen from outside: a real application process on the
// headless display, scripted through zyl::Messenger over its socket, in a private runtime
// directory per test.
#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messaging/Message.h"
#include "messaging/Messenger.h"
#include "messaging/PropertyInfo.h"
#include "testsupport/TestSupport.h"

namespace zyl::test {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kTimeout = 1000000;  // the tool's own time-outs: 1 s each

// A request built innermost specifier first, as the protocol wants.
class Request {
public:
    // Starts with the bare command and no specifier. Each method below changes this one message
    // and returns the request itself, so a chain reads from the property outwards:
    // Request(kGetProperty).Direct("Title").Index("Window", 1) asks window 1 for its title.
    // Swapping two specifier calls changes the path.
    explicit Request(uint32_t what) : fMsg(what) {}
    Request& Direct(const char* property)
    {
        EXPECT_EQ(kOk, fMsg.AddSpecifier(property));
        return *this;
    }
    // Indices count from zero: of the outline's five items, 4 is the last and 5 is refused with
    // kErrBadIndex.
    Request& Index(const char* property, int32_t index)
    {
        EXPECT_EQ(kOk, fMsg.AddSpecifier(property, index));
        return *this;
    }
    // Counts from the end, so 0 is the last element: with the menu items alpha, beta and gamma,
    // ReverseIndex("MenuItem", 0) picks gamma. The specifier is put together by hand as a message
    // of its own, whose what is the kind, and then added like the others.
    Request& ReverseIndex(const char* property, int32_t index)
    {
        Message spec(kReverseIndexSpecifier);
        EXPECT_EQ(kOk, spec.AddString(kPropertyField, property));
        EXPECT_EQ(kOk, spec.AddInt32(kIndexField, index));
        EXPECT_EQ(kOk, fMsg.AddSpecifier(spec));
        return *this;
    }
    Request& Name(const char* property, const char* name)
    {
        EXPECT_EQ(kOk, fMsg.AddSpecifier(property, name));
        return *this;
    }
    // The value goes into a field of the command message and not into a specifier, so unlike the
    // specifier calls it may stand anywhere in the chain.
    Request& Data(const std::string& text)
    {
        EXPECT_EQ(kOk, fMsg.AddString(kDataField, text));
        return *this;
    }
    // Needed beside the std::string and bool overloads: C++ prefers the built-in conversion from
    // pointer to bool over the one to std::string, so without this overload Data("beta") would
    // send the bool true.
    Request& Data(const char* text) { return Data(std::string(text)); }
    Request& Data(int32_t value)
    {
        EXPECT_EQ(kOk, fMsg.AddInt32(kDataField, value));
        return *this;
    }
    Request& Data(bool value)
    {
        EXPECT_EQ(kOk, fMsg.AddBool(kDataField, value));
        return *this;
    }
    // Takes a ready-made specifier message, for kinds that have no method here, such as the range,
    // and for records that carry the fields of several kinds at once.
    Request& Record(const Message& record)
    {
        EXPECT_EQ(kOk, fMsg.AddSpecifier(record));
        return *this;
    }
    const Message& Get() const { return fMsg; }

private:
    Message fMsg;
};

// Starts a fresh application for each test and ends it afterwards, so a test may rename a window
// or move the selection without the next one seeing it. The helpers split the work: Send does the
// round trip, the Get helpers unpack one typed result, and Refusal and ExpectError check the
// replies that say no.
class SuitesTest : public ::testing::Test {
protected:
    // The order matters: the runtime directory, then the process, then its "ready" line and the
    // wait for its pid, and only then the messenger the tests talk through. A failed ASSERT leaves
    // SetUp at once; googletest then skips the test body but still calls TearDown.
    void SetUp() override
    {
        ASSERT_TRUE(fRuntime.Ok()) << fRuntime.Error();
        ASSERT_TRUE(
            fApp.Start(BinaryPath("interface_test_app"), {}, {{"ZYL_DISPLAY", "headless"}}));
        ASSERT_TRUE(fApp.WaitForOutput("ready", 10s));
        ASSERT_TRUE(WaitForApp(fApp.Pid(), 10s));
        fTarget = Messenger(fApp.Pid());
    }

    void TearDown() override
    {
        // TearDown also runs after a SetUp that stopped early, when there may be no process to ask
        // and none to wait for.
        if (!fApp.Running())
            return;
        // The application closes its windows on '_QRQ' and ends normally.
        EXPECT_EQ(fTarget.SendMessage(Message(kQuitRequested), kTimeout), kOk);
        // The optional is empty if the process has not ended within 10 s. The ASSERT on the next
        // line has to stay fatal, since the status is dereferenced right after it.
        auto status = fApp.WaitExit(10s);
        ASSERT_TRUE(status.has_value()) << "the application did not quit";
        EXPECT_TRUE(status->Ok()) << status->Describe() << "\n" << fApp.DescribeOutput();
    }

    // Sends and returns the reply; fails the test on a transport error.
    Message Send(const Request& request, const Messenger* to = nullptr)
    {
        Message reply;
        // With no messenger given, the path starts at the application; otherwise it starts at the
        // object the messenger was made for. The status covers the transport only: a request the
        // application refuses still returns kOk, and its reply has kMessageNotUnderstood as its
        // what. Callers that care must look into the reply.
        status_t status =
            (to ? *to : fTarget).SendMessage(request.Get(), &reply, kTimeout, kTimeout);
        EXPECT_EQ(status, kOk) << StatusText(status);
        return reply;
    }
    // A reply without a string result marks the test as failed and prints the reply, but the
    // helper still returns, so the caller's own comparison runs too and the test goes on.
    std::string GetString(const Request& request, const Messenger* to = nullptr)
    {
        Message reply = Send(request, to);
        std::string value;
        EXPECT_EQ(reply.FindString(kResultField, &value), kOk) << reply.ToString();
        return value;
    }
    int32_t GetInt(const Request& request, const Messenger* to = nullptr)
    {
        Message reply = Send(request, to);
        // A start value that no test expects; 0, 1 and -1 are all real answers here, for a
        // button's value, an item's level and a cleared selection.
        int32_t value = -12345;
        EXPECT_EQ(reply.FindInt32(kResultField, &value), kOk) << reply.ToString();
        return value;
    }
    // A start value of false is also what several callers expect, so it is the check on FindBool,
    // not the returned value, that catches a reply without a result. Requests go to the
    // application only, as there is no messenger parameter.
    bool GetBool(const Request& request)
    {
        Message reply = Send(request);
        bool value = false;
        EXPECT_EQ(reply.FindBool(kResultField, &value), kOk) << reply.ToString();
        return value;
    }
    // The suites of a 'SUIT' reply and the property names of their descriptions.
    void Suites(const Message& reply, std::set<std::string>* suites, std::set<std::string>* props)
    {
        // Both fields hold arrays, read by rising index until the first one that is not found. The
        // names are added to the caller's sets, so a caller that wants one reply on its own passes
        // empty sets.
        std::string suite;
        for (int32_t i = 0; reply.FindString(kSuitesField, i, &suite) == kOk; ++i)
            suites->insert(suite);
        const void* data;
        ssize_t size;
        for (int32_t i = 0; reply.FindData("info", kPropertyInfoType, i, &data, &size) == kOk;
             ++i) {
            PropertyInfo info;
            // ASSERT needs a function that returns void, which is why the results come back
            // through pointers. On a bad description it leaves this helper only; the caller goes
            // on with the names gathered so far.
            ASSERT_EQ(info.Unflatten(kPropertyInfoType, data, size_t(size)), kOk);
            // The property names of all suites end up in one set, so the result tells that an
            // object has a property but not which of its suites describes it.
            for (int32_t p = 0; p < info.CountProperties(); ++p)
                props->insert(info.Properties()[p].name);
        }
    }
    // The 'MNOT' text of a refusal with `error`; empty (and a failure) for any other reply.
    std::string Refusal(const Request& request, status_t error, const Messenger* to = nullptr)
    {
        Message reply = Send(request, to);
        int32_t got = 0;
        std::string text;
        EXPECT_EQ(reply.what, kMessageNotUnderstood) << reply.ToString();
        EXPECT_EQ(reply.FindInt32(kErrorField, &got), kOk) << reply.ToString();
        EXPECT_EQ(got, error) << reply.ToString();
        EXPECT_EQ(reply.FindString(kMessageField, &text), kOk) << reply.ToString();
        // A refusal carries an error code and a text but no result; with a result as well, a
        // client that looks for that field alone would take it for an answer.
        EXPECT_FALSE(reply.HasField(kResultField)) << reply.ToString();
        return text;
    }
    // The path must be a kGetProperty request whose innermost specifier is direct "Messenger".
    // Requests sent through the returned messenger start at that object, so they need only the
    // specifiers below it.
    Messenger MessengerOf(Request path)
    {
        Message reply = Send(path);
        Messenger to;
        EXPECT_EQ(reply.FindMessenger(kResultField, &to), kOk) << reply.ToString();
        return to;
    }
    // The looser counterpart of Refusal, for cases where the wording is not the point: it wants
    // the refusal, the exact error code and some text, whatever that text says.
    void ExpectError(const Request& request, status_t error)
    {
        Message reply = Send(request);
        EXPECT_EQ(reply.what, kMessageNotUnderstood) << reply.ToString();
        int32_t got = 0;
        EXPECT_EQ(reply.FindInt32(kErrorField, &got), kOk);
        EXPECT_EQ(got, error) << reply.ToString();
        std::string text;
        EXPECT_EQ(reply.FindString(kMessageField, &text), kOk);
        EXPECT_FALSE(text.empty());
    }

    // Members are destroyed in reverse order, so the runtime directory, declared first, outlives
    // the messenger and the child process that work in it.
    TempRuntimeDir fRuntime;
    ChildProcess fApp;
    Messenger fTarget;
};

// Reads the windows by index and by name, then counts views at two depths. The expected strings,
// numbers and rectangles are those interface_test_app sets up, so a change to its windows has to
// be followed here and in the tests below.
TEST_F(SuitesTest, WindowsAnswerTitleFrameHiddenAndViewCounts)
{
    EXPECT_EQ(GetInt(Request(kCountProperties).Direct("Window")), 2);
    EXPECT_EQ(GetString(Request(kGetProperty).Direct("Title").Index("Window", 0)), "Main");
    EXPECT_EQ(GetString(Request(kGetProperty).Direct("Title").Index("Window", 1)), "Second");

    Message reply = Send(Request(kGetProperty).Direct("Frame").Name("Window", "Main"));
    Rect frame;
    ASSERT_EQ(reply.FindRect(kResultField, &frame), kOk) << reply.ToString();
    EXPECT_EQ(frame, Rect(50, 60, 450, 360));
    EXPECT_FALSE(GetBool(Request(kGetProperty).Direct("Hidden").Name("Window", "Second")));

    // A count covers direct children only: "Main" has the single view "Root", and the five views
    // inside "Root" are counted only when the path goes one step further.
    EXPECT_EQ(GetInt(Request(kCountProperties).Direct("View").Index("Window", 0)), 1);
    EXPECT_EQ(GetInt(Request(kCountProperties).Direct("View").Index("Window", 1)), 2);
    EXPECT_EQ(
        GetInt(
            Request(kCountProperties).Direct("View").Name("View", "Root").Name("Window", "Main")),
        5);
}

// Checks that the ways to pick a view agree and can be mixed along one path, and that a path that
// leads nowhere is refused with an error that tells why.
TEST_F(SuitesTest, ViewsAnswerTheirNamesByIndexReverseIndexAndName)
{
    std::vector<std::string> names;
    const int32_t count =
        GetInt(Request(kCountProperties).Direct("View").Index("View", 0).Index("Window", 0));
    // Two "View" specifiers follow each other here. The one added first is the inner one, so v
    // runs over the children of view 0 while view 0 itself is picked in the window. The comparison
    // after the loop fixes the order of the children, which is what an index relies on.
    for (int32_t v = 0; v < count; ++v) {
        names.push_back(GetString(Request(kGetProperty)
                                      .Direct("InternalName")
                                      .Index("View", v)
                                      .Index("View", 0)
                                      .Index("Window", 0)));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Group", "name", "kind", "scroller", "outline"}));
    // Reverse index 0 is the last view. "Second" has two views, so this is the same one that index
    // 1 finds.
    EXPECT_EQ(GetString(Request(kGetProperty)
                            .Direct("InternalName")
                            .ReverseIndex("View", 0)
                            .Name("Window", "Second")),
              "Corner");
    // Read from the end of the chain: window "Main", its view "Root", in that "scroller", and the
    // scroller's first child, which is the text view "notes".
    EXPECT_EQ(GetString(Request(kGetProperty)
                            .Direct("InternalName")
                            .Index("View", 0)
                            .Name("View", "scroller")
                            .Name("View", "Root")
                            .Name("Window", "Main")),
              "notes");
    Message reply = Send(Request(kGetProperty)
                             .Direct("Frame")
                             .Name("View", "ok")
                             .Name("View", "Group")
                             .Index("View", 0)
                             .Index("Window", 0));
    Rect frame;
    ASSERT_EQ(reply.FindRect(kResultField, &frame), kOk);
    EXPECT_EQ(frame, Rect(5, 20, 65, 40));

    // Three ways to miss, three codes: an index past the end, a name no child has, and a property
    // the view does not know. The last counts as a mistake in the script, not as a missing
    // element.
    ExpectError(Request(kGetProperty).Direct("InternalName").Index("View", 99).Index("Window", 0),
                kErrBadIndex);
    ExpectError(
        Request(kGetProperty).Direct("InternalName").Name("View", "missing").Index("Window", 0),
        kErrNameNotFound);
    ExpectError(Request(kGetProperty).Direct("NoSuchProperty").Index("View", 0).Index("Window", 0),
                kErrBadScriptSyntax);
}

// Asks one object of each kind, from the application down to a nested button and a text view,
// which suites it supports. Objects answer with the general suites as well as their own: the
// button lists the control and the view suite, and so has "Label" and "InternalName" alike.
TEST_F(SuitesTest, EveryLevelDescribesItsSuites)
{
    // What the reply must contain at least; suites or properties beyond these do not fail the
    // test, so a toolkit class can gain some without a change here.
    struct Level {
        Request request;
        std::vector<std::string> suites;
        std::vector<std::string> properties;
    };
    const Level levels[] = {
        {Request(kGetSupportedSuites), {"suite/vnd.Zyl-application"}, {"Name", "Window"}},
        {Request(kGetSupportedSuites).Index("Window", 0),
         {"suite/vnd.Zyl-window", "suite/vnd.Zyl-handler"},
         {"Title", "Frame", "Hidden", "View", "Messenger"}},
        {Request(kGetSupportedSuites).Index("View", 0).Index("Window", 0),
         {"suite/vnd.Zyl-view"},
         {"InternalName", "Frame", "Hidden", "View", "Messenger"}},
        {Request(kGetSupportedSuites)
             .Name("View", "ok")
             .Name("View", "Group")
             .Index("View", 0)
             .Index("Window", 0),
         {"suite/vnd.Zyl-control", "suite/vnd.Zyl-view"},
         {"Label", "Value", "Enabled", "InternalName"}},
        {Request(kGetSupportedSuites).Name("View", "outline").Index("View", 0).Index("Window", 0),
         {"suite/vnd.Zyl-list-view", "suite/vnd.Zyl-view"},
         {"Item", "Level", "Selection"}},
        {Request(kGetSupportedSuites).Name("View", "kind").Index("View", 0).Index("Window", 0),
         {"suite/vnd.Zyl-menu-field", "suite/vnd.Zyl-control"},
         {"Marked", "MenuItem", "Label"}},
        {Request(kGetSupportedSuites).Name("View", "name").Index("View", 0).Index("Window", 0),
         {"suite/vnd.Zyl-text-control", "suite/vnd.Zyl-control"},
         {"Text", "Value"}},
        {Request(kGetSupportedSuites)
             .Index("View", 0)
             .Name("View", "scroller")
             .Index("View", 0)
             .Index("Window", 0),
         {"suite/vnd.Zyl-text-view", "suite/vnd.Zyl-view"},
         {"Text", "TextLength"}},
        {Request(kGetSupportedSuites).Name("View", "Group").Index("View", 0).Index("Window", 0),
         {"suite/vnd.Zyl-box", "suite/vnd.Zyl-view"},
         {"Label"}},
    };
    for (const Level& level : levels) {
        Message reply = Send(level.request);
        // Fresh sets in each round, so that a name found for one object cannot stand in for the
        // same name missing at the next.
        std::set<std::string> suites, props;
        Suites(reply, &suites, &props);
        for (const std::string& s : level.suites)
            EXPECT_TRUE(suites.count(s)) << s << " missing in " << reply.ToString();
        for (const std::string& p : level.properties)
            EXPECT_TRUE(props.count(p)) << p << " missing in " << reply.ToString();
    }
}

// Fetches messengers for a button, a window and a list, then sends requests through them without
// the outer part of the path. The answers show where each messenger starts.
TEST_F(SuitesTest, AViewsMessengerReachesExactlyThatView)
{
    Message reply = Send(Request(kGetProperty)
                             .Direct("Messenger")
                             .Name("View", "ok")
                             .Name("View", "Group")
                             .Name("View", "Root")
                             .Name("Window", "Main"));
    Messenger ok;
    ASSERT_EQ(reply.FindMessenger(kResultField, &ok), kOk) << reply.ToString();
    // The messenger names the application's process in Team and the object inside it in Token. The
    // token is not 0 here, and further down the button's and the window's tokens are shown to
    // differ.
    EXPECT_EQ(ok.Team(), fApp.Pid());
    EXPECT_NE(ok.Token(), 0u);
    // Requests through it start their resolution at the button.
    EXPECT_EQ(GetString(Request(kGetProperty).Direct("InternalName"), &ok), "ok");
    EXPECT_EQ(GetString(Request(kGetProperty).Direct("Label"), &ok), "OK");
    reply = Send(Request(kGetSupportedSuites), &ok);
    std::set<std::string> suites, props;
    Suites(reply, &suites, &props);
    EXPECT_TRUE(suites.count("suite/vnd.Zyl-control"));
    // The suites are the button's own, not those of the window around it: a request without
    // specifiers is answered by the object the messenger points to.
    EXPECT_FALSE(suites.count("suite/vnd.Zyl-window"));

    // A window's messenger starts at the window: its views are reached from there.
    reply = Send(Request(kGetProperty).Direct("Messenger").Name("Window", "Second"));
    Messenger second;
    ASSERT_EQ(reply.FindMessenger(kResultField, &second), kOk);
    EXPECT_EQ(GetString(Request(kGetProperty).Direct("Title"), &second), "Second");
    // The path holds no "Window" specifier; the window is the starting point, so "View" is looked
    // up among its children right away.
    EXPECT_EQ(GetString(Request(kGetProperty).Direct("InternalName").Index("View", 1), &second),
              "Corner");
    EXPECT_NE(second.Token(), ok.Token());

    // The messenger to the outline list answers the list suite.
    reply = Send(Request(kGetProperty)
                     .Direct("Messenger")
                     .Name("View", "outline")
                     .Index("View", 0)
                     .Index("Window", 0));
    Messenger outline;
    ASSERT_EQ(reply.FindMessenger(kResultField, &outline), kOk);
    EXPECT_EQ(GetInt(Request(kCountProperties).Direct("Item"), &outline), 5);
}

// Goes through the controls one by one, reading the state the application starts with, setting
// some of it and reading it back. The steps share one application, so a read after a set sees the
// new value.
TEST_F(SuitesTest, WhatIsOnScreenCanBeReadAndSet)
{
    // Completes a path for a view that is a direct child of "Root" in "Main". The request is taken
    // by value, as adding specifiers changes it.
    auto inMain = [](Request r, const char* view) {
        // The chain ends in a reference to the parameter r. The lambda still returns a Request by
        // value, and std::move lets that be constructed from r by a move, where the bare reference
        // would ask for a copy.
        return std::move(r.Name("View", view).Name("View", "Root").Name("Window", "Main"));
    };
    // Text control.
    EXPECT_EQ(GetString(inMain(Request(kGetProperty).Direct("Text"), "name")), "initial");
    EXPECT_EQ(GetString(inMain(Request(kGetProperty).Direct("Label"), "name")), "Name:");
    // Set through "Text" and read back through "Value": both stand for the same content of a text
    // control. The reply is not looked at, the read that follows is the check.
    Send(inMain(Request(kSetProperty).Direct("Text").Data("changed"), "name"));
    EXPECT_EQ(GetString(inMain(Request(kGetProperty).Direct("Value"), "name")), "changed");

    // Buttons inside the box.
    Request cancel = Request(kGetProperty)
                         .Direct("Enabled")
                         .Name("View", "cancel")
                         .Name("View", "Group")
                         .Name("View", "Root")
                         .Name("Window", "Main");
    EXPECT_FALSE(GetBool(cancel));
    EXPECT_EQ(GetInt(Request(kGetProperty)
                         .Direct("Value")
                         .Name("View", "ok")
                         .Name("View", "Group")
                         .Name("View", "Root")
                         .Name("Window", "Main")),
              0);
    EXPECT_EQ(GetString(inMain(Request(kGetProperty).Direct("Label"), "Group")), "Actions");

    // Menu field.
    EXPECT_EQ(GetString(inMain(Request(kGetProperty).Direct("Marked"), "kind")), "alpha");
    EXPECT_EQ(GetInt(inMain(Request(kCountProperties).Direct("MenuItem"), "kind")), 3);
    EXPECT_EQ(GetString(inMain(Request(kGetProperty).Index("MenuItem", 2), "kind")), "gamma");
    Message reply = Send(inMain(Request(kSetProperty).Direct("Marked").Data("beta"), "kind"));
    EXPECT_EQ(reply.what, kReply) << reply.ToString();
    EXPECT_EQ(GetString(inMain(Request(kGetProperty).Direct("Marked"), "kind")), "beta");
    // For a menu field "Value" is the index of the marked item: alpha is 0, so after marking beta
    // it is 1.
    EXPECT_EQ(GetInt(inMain(Request(kGetProperty).Direct("Value"), "kind")), 1);
    // A label that no item has is refused with the error of a failed name lookup, since the data
    // picks an item by name.
    ExpectError(inMain(Request(kSetProperty).Direct("Marked").Data("delta"), "kind"),
                kErrNameNotFound);

    // Text view inside the scroll view.
    Request notes = Request(kGetProperty)
                        .Direct("Text")
                        .Index("View", 0)
                        .Name("View", "scroller")
                        .Name("View", "Root")
                        .Name("Window", "Main");
    EXPECT_EQ(GetString(notes), "first line\nsecond line");
    // The length includes the line break: 10 characters for "first line", 1 for the newline and 11
    // for "second line" make 22.
    EXPECT_EQ(GetInt(Request(kGetProperty)
                         .Direct("TextLength")
                         .Index("View", 0)
                         .Name("View", "scroller")
                         .Name("View", "Root")
                         .Name("Window", "Main")),
              22);

    // Outline list: items, their levels and expanded state, the selection.
    EXPECT_EQ(GetInt(inMain(Request(kCountProperties).Direct("Item"), "outline")), 5);
    // An "Item" specifier with nothing below it yields the item's text, the same as asking for
    // "Text" below the item, as is done for item 3 further down.
    EXPECT_EQ(GetString(inMain(Request(kGetProperty).Index("Item", 1), "outline")), "apple");
    EXPECT_EQ(GetString(inMain(Request(kGetProperty).ReverseIndex("Item", 0), "outline")), "saw");
    EXPECT_EQ(GetString(inMain(Request(kGetProperty).Direct("Text").Index("Item", 3), "outline")),
              "tools");
    EXPECT_EQ(GetInt(inMain(Request(kGetProperty).Direct("Level").Index("Item", 4), "outline")), 1);
    EXPECT_TRUE(
        GetBool(inMain(Request(kGetProperty).Direct("Expanded").Index("Item", 3), "outline")));
    EXPECT_EQ(GetInt(inMain(Request(kGetProperty).Direct("Selection"), "outline")), 2);
    // The list has five items, so 5 is the first index out of range.
    ExpectError(inMain(Request(kGetProperty).Index("Item", 5), "outline"), kErrBadIndex);
    // "Level" belongs to an item, not to the list. Without an "Item" specifier above it there is
    // nothing to answer it.
    ExpectError(inMain(Request(kGetProperty).Direct("Level"), "outline"), kErrBadScriptSyntax);

    // Window title, set from outside: the application finds it by the new title.
    Send(Request(kSetProperty).Direct("Title").Data("Renamed").Name("Window", "Second"));
    EXPECT_EQ(GetString(Request(kGetProperty).Direct("Title").Name("Window", "Renamed")),
              "Renamed");
}

// Every suite of the toolkit: a request with a specifier left below the one its handler
// answers is refused, says which specifier was left over, and changes nothing.
TEST_F(SuitesTest, ASpecifierLeftOverIsRefusedAndNothingIsDone)
{
    // Bogus is added first: it lies right below the specifier the handler answers.
    auto in = [](Request r, std::initializer_list<const char*> views) {
        // Callers give the views outermost first, as one reads a path, while the message wants the
        // innermost first; hence the walk from the back. {"Root", "Group", "ok"} adds ok, Group
        // and Root, and then the window "Main".
        for (auto it = std::rbegin(views); it != std::rend(views); ++it)
            r.Name("View", *it);
        return std::move(r.Name("Window", "Main"));
    };
    // Direct returns a reference to a temporary. The lambda's return type is deduced as a plain
    // Request, so the value is built before the temporary is gone.
    auto bogus = [](uint32_t what) { return std::move(Request(what).Direct("Bogus")); };
    struct Case {
        const char* name;
        Request request;
        const char* answered;  // as the refusal names it
    };
    // Each set request carries a value that differs from the current one, such as "Go" for the
    // label "OK" or 0 for the selection 2. Only so can the reads at the end of the test show that
    // nothing was applied; a new set case should keep to this and get a read of its own there.
    const Case cases[] = {
        {"application Name", bogus(kGetProperty).Direct("Name"), "direct \"Name\""},
        {"application Window count", bogus(kCountProperties).Direct("Window"), "direct \"Window\""},
        {"application Messenger", bogus(kGetProperty).Direct("Messenger"), "direct \"Messenger\""},
        {"window Title", bogus(kGetProperty).Direct("Title").Name("Window", "Main"),
         "direct \"Title\""},
        {"window Title set",
         bogus(kSetProperty).Data("Renamed").Direct("Title").Name("Window", "Main"),
         "direct \"Title\""},
        {"window Frame", bogus(kGetProperty).Direct("Frame").Name("Window", "Main"),
         "direct \"Frame\""},
        {"window Hidden", bogus(kGetProperty).Direct("Hidden").Name("Window", "Main"),
         "direct \"Hidden\""},
        {"window View count", bogus(kCountProperties).Direct("View").Name("Window", "Main"),
         "direct \"View\""},
        {"view InternalName", in(bogus(kGetProperty).Direct("InternalName"), {"Root"}),
         "direct \"InternalName\""},
        {"view Frame", in(bogus(kGetProperty).Direct("Frame"), {"Root"}), "direct \"Frame\""},
        {"view Hidden", in(bogus(kGetProperty).Direct("Hidden"), {"Root"}), "direct \"Hidden\""},
        {"view View count", in(bogus(kCountProperties).Direct("View"), {"Root"}),
         "direct \"View\""},
        {"box Label set",
         in(bogus(kSetProperty).Data("Changed").Direct("Label"), {"Root", "Group"}),
         "direct \"Label\""},
        {"button Label set",
         in(bogus(kSetProperty).Data("Go").Direct("Label"), {"Root", "Group", "ok"}),
         "direct \"Label\""},
        {"button Enabled set",
         in(bogus(kSetProperty).Data(true).Direct("Enabled"), {"Root", "Group", "cancel"}),
         "direct \"Enabled\""},
        {"button Value", in(bogus(kGetProperty).Direct("Value"), {"Root", "Group", "ok"}),
         "direct \"Value\""},
        {"text control Text set",
         in(bogus(kSetProperty).Data("changed").Direct("Text"), {"Root", "name"}),
         "direct \"Text\""},
        {"menu field Marked set",
         in(bogus(kSetProperty).Data("beta").Direct("Marked"), {"Root", "kind"}),
         "direct \"Marked\""},
        {"menu field MenuItem count",
         in(bogus(kCountProperties).Direct("MenuItem"), {"Root", "kind"}), "direct \"MenuItem\""},
        {"menu field MenuItem", in(bogus(kGetProperty).Index("MenuItem", 2), {"Root", "kind"}),
         "index \"MenuItem\" = 2"},
        {"text view Text set",
         bogus(kSetProperty)
             .Data("gone")
             .Direct("Text")
             .Index("View", 0)
             .Name("View", "scroller")
             .Name("View", "Root")
             .Name("Window", "Main"),
         "direct \"Text\""},
        {"text view TextLength",
         bogus(kGetProperty)
             .Direct("TextLength")
             .Index("View", 0)
             .Name("View", "scroller")
             .Name("View", "Root")
             .Name("Window", "Main"),
         "direct \"TextLength\""},
        {"list Selection set",
         in(bogus(kSetProperty).Data(int32_t(0)).Direct("Selection"), {"Root", "outline"}),
         "direct \"Selection\""},
        {"list Item count", in(bogus(kCountProperties).Direct("Item"), {"Root", "outline"}),
         "direct \"Item\""},
        {"list item Level",
         in(bogus(kGetProperty).Direct("Level").Index("Item", 4), {"Root", "outline"}),
         "direct \"Level\""},
        {"view Messenger", in(bogus(kGetProperty).Direct("Messenger"), {"Root", "Group", "ok"}),
         "direct \"Messenger\""},
        {"'SUIT' at a view",
         in(Request(kGetSupportedSuites).Name("View", "ok").Direct("Bogus"), {"Root"}),
         "direct \"Bogus\""},
    };
    for (const Case& c : cases) {
        // Adds the case's name to the failures reported in this round, as the checks are the same
        // for all cases.
        SCOPED_TRACE(c.name);
        const std::string text = Refusal(c.request, kErrBadScriptSyntax);
        // In the 'SUIT' case the two are swapped: "Bogus" is what "Root" gets to answer, and the
        // name "ok" lies below it and is left over. In the other cases "Bogus" is the innermost.
        // The choice hangs on the case's name starting with 'SUIT', so keep that prefix.
        const std::string leftOver =
            std::string(c.name).find("'SUIT'") == 0 ? "name \"View\" = \"ok\"" : "direct \"Bogus\"";
        // A find result of 0 means that the text starts with the left-over specifier. The check
        // after it takes its phrase from anywhere in the text, because the description of the
        // answering object, which varies, stands between the two.
        EXPECT_EQ(text.find(leftOver + " was not resolved: "), 0u) << text;
        EXPECT_NE(
            text.find(std::string(" answers ") + c.answered + " and takes no specifier below it"),
            std::string::npos)
            << text;
    }

    // One refusal is compared as a whole, which also pins the part the loop leaves open: how the
    // answering object is named.
    EXPECT_EQ(
        Refusal(in(bogus(kGetProperty).Direct("InternalName"), {"Root"}), kErrBadScriptSyntax),
        "direct \"Bogus\" was not resolved: the view \"Root\" answers direct \"InternalName\" and "
        "takes no "
        "specifier below it");

    // An item takes one item property below it, and nothing below that.
    std::string text =
        Refusal(in(Request(kGetProperty).Direct("Bogus").Direct("Text").Index("Item", 1),
                   {"Root", "outline"}),
                kErrBadScriptSyntax);
    EXPECT_EQ(text.find("direct \"Bogus\" was not resolved: "), 0u) << text;
    // Three different refusals below an item: a specifier under "Text", which takes none; here a
    // property an item does not have; and last a property it has, picked with an index instead of
    // the direct specifier.
    text =
        Refusal(in(Request(kGetProperty).Index("Bogus", 99).Index("Item", 1), {"Root", "outline"}),
                kErrBadScriptSyntax);
    EXPECT_EQ(text, "index \"Bogus\" = 99 was not resolved: an item of the list \"outline\" has no "
                    "property \"Bogus\"");
    text = Refusal(in(Request(kGetProperty).Index("Text", 0).Index("Item", 1), {"Root", "outline"}),
                   kErrBadScriptSyntax);
    EXPECT_EQ(
        text,
        "index \"Text\" = 0 was not resolved: an item's \"Text\" takes the direct specifier only");

    // Nothing was done.
    EXPECT_EQ(GetString(Request(kGetProperty).Direct("Title").Index("Window", 0)), "Main");
    EXPECT_EQ(GetString(in(Request(kGetProperty).Direct("Label"), {"Root", "Group"})), "Actions");
    EXPECT_EQ(GetString(in(Request(kGetProperty).Direct("Label"), {"Root", "Group", "ok"})), "OK");
    // "cancel" is disabled from the start and the case above tried to enable it, so false means
    // the set was not carried out.
    EXPECT_FALSE(GetBool(in(Request(kGetProperty).Direct("Enabled"), {"Root", "Group", "cancel"})));
    EXPECT_EQ(GetString(in(Request(kGetProperty).Direct("Text"), {"Root", "name"})), "initial");
    EXPECT_EQ(GetString(in(Request(kGetProperty).Direct("Marked"), {"Root", "kind"})), "alpha");
    EXPECT_EQ(GetString(Request(kGetProperty)
                            .Direct("Text")
                            .Index("View", 0)
                            .Name("View", "scroller")
                            .Name("View", "Root")
                            .Name("Window", "Main")),
              "first line\nsecond line");
    // The selection still has its starting value 2, although the case above tried to set it to 0.
    EXPECT_EQ(GetInt(in(Request(kGetProperty).Direct("Selection"), {"Root", "outline"})), 2);
}

// What each suite's table says it takes is what it takes: every kind an entry lists gets
// past resolution, and every kind no entry of that property lists is refused as the kind.
TEST_F(SuitesTest, EverySuiteTakesTheKindsItsTableLists)
{
    auto main = [](Request r) { return std::move(r.Name("Window", "Main")); };
    struct Object {
        const char* name;
        Request path;  // a 'PGET' "Messenger" request for it
    };
    const Object objects[] = {
        {"application", Request(kGetProperty).Direct("Messenger")},
        {"window", main(Request(kGetProperty).Direct("Messenger"))},
        {"view", main(Request(kGetProperty).Direct("Messenger").Name("View", "Root"))},
        {"box",
         main(
             Request(kGetProperty).Direct("Messenger").Name("View", "Group").Name("View", "Root"))},
        {"button", main(Request(kGetProperty)
                            .Direct("Messenger")
                            .Name("View", "ok")
                            .Name("View", "Group")
                            .Name("View", "Root"))},
        {"text control",
         main(Request(kGetProperty).Direct("Messenger").Name("View", "name").Name("View", "Root"))},
        {"menu field",
         main(Request(kGetProperty).Direct("Messenger").Name("View", "kind").Name("View", "Root"))},
        {"scroll view", main(Request(kGetProperty)
                                 .Direct("Messenger")
                                 .Name("View", "scroller")
                                 .Name("View", "Root"))},
        {"text view", main(Request(kGetProperty)
                               .Direct("Messenger")
                               .Index("View", 0)
                               .Name("View", "scroller")
                               .Name("View", "Root"))},
        {"list", main(Request(kGetProperty)
                          .Direct("Messenger")
                          .Name("View", "outline")
                          .Name("View", "Root"))},
    };
    for (const Object& object : objects) {
        SCOPED_TRACE(object.name);
        // From here on requests start at the object itself, so each needs just the one specifier
        // under test.
        const Messenger to = MessengerOf(object.path);
        Message suites = Send(Request(kGetSupportedSuites), &to);
        // The entries of all suites go into one list, because a property may have more than one
        // entry, each with its own commands and kinds. They are copied, as info lives for one
        // round of the loop only.
        std::vector<PropertyEntry> entries;
        const void* data;
        ssize_t size;
        for (int32_t i = 0; suites.FindData(kInfoField, kPropertyInfoType, i, &data, &size) == kOk;
             ++i) {
            PropertyInfo info;
            ASSERT_EQ(info.Unflatten(kPropertyInfoType, data, size_t(size)), kOk);
            entries.insert(entries.end(), info.Properties(),
                           info.Properties() + info.CountProperties());
        }
        // With no entries the loops below would not run and the test would pass without having
        // checked a thing.
        ASSERT_FALSE(entries.empty()) << suites.ToString();
        for (const PropertyEntry& entry : entries) {
            // The kinds any entry of this property lists; none listed means every kind.
            std::set<uint32_t> listed;
            bool anyKind = false;
            for (const PropertyEntry& other : entries) {
                if (other.name != entry.name)
                    continue;
                // A list of kinds ends at the first 0 or when all kMaxSlots slots are in use. A 0
                // in the first slot therefore means that no kind is listed, which stands for every
                // kind.
                anyKind = anyKind || other.specifiers[0] == 0;
                for (int k = 0; k < PropertyEntry::kMaxSlots && other.specifiers[k]; ++k)
                    listed.insert(other.specifiers[k]);
            }
            // One command is enough to try an entry: its first, or kGetProperty if the entry names
            // none.
            const uint32_t command = entry.commands[0] ? entry.commands[0] : kGetProperty;
            for (uint32_t kind = kDirectSpecifier; kind <= kIdSpecifier; ++kind) {
                const bool inEntry =
                    std::find(std::begin(entry.specifiers), std::end(entry.specifiers), kind) !=
                    std::end(entry.specifiers);
                // Suppose a property has one entry that lists index and another that lists direct.
                // For the first entry, index must be taken, direct is skipped here and tried when
                // the second entry has its turn, and name, listed by neither, must be refused. If
                // any entry of the property takes every kind, there is no kind left to be refused,
                // and the property is passed over.
                if (anyKind || (listed.count(kind) && !inEntry))
                    continue;  // a kind another command of the property takes: not this check's
                SCOPED_TRACE(entry.name + " kind " + std::to_string(kind) + " command " +
                             std::to_string(command));
                // The record carries the fields of all kinds at once, so a refusal can't be blamed
                // on a missing field. The kind under test is the message's what.
                Message record(kind);
                ASSERT_EQ(kOk, record.AddString(kPropertyField, entry.name));
                ASSERT_EQ(kOk, record.AddInt32(kIndexField, 0));
                ASSERT_EQ(kOk, record.AddInt32(kRangeField, 1));
                ASSERT_EQ(kOk, record.AddString(kNameField, "no such name"));
                ASSERT_EQ(kOk, record.AddInt32(kIdField, 0));
                // No data goes along, even with a set command, and the name belongs to no element.
                // A kind that is taken may thus still be refused for such a reason, which is why
                // the check below looks at the text and not at the error.
                Message reply = Send(Request(command).Record(record), &to);
                std::string text;
                (void)reply.FindString(kMessageField,
                                       &text);  // none in an answer that was understood
                if (inEntry) {
                    EXPECT_EQ(text.find("not supported"), std::string::npos) << text;
                } else {
                    EXPECT_EQ(reply.what, kMessageNotUnderstood) << reply.ToString();
                    // Indexed by the value of the kind, direct at 1 up to ID at 7, with the first
                    // place unused. A further kind would need an entry here as well as a new end
                    // for the loop.
                    static const char* const kKinds[] = {
                        "",      "direct",        "index", "reverse index",
                        "range", "reverse range", "name",  "ID"};
                    EXPECT_EQ(text.find(std::string("the ") + kKinds[kind] +
                                        " specifier is not supported for property \"" + entry.name +
                                        "\" of "),
                              0u)
                        << text;
                }
            }
        }
    }
}

// Goes beyond plain indices for the elements inside a view, the list's items and the menu's items,
// and pins the text for a name that is not there: it gives the kind of element, the name, the
// number of elements and their container.
TEST_F(SuitesTest, ElementsArePickedByIndexReverseIndexAndName)
{
    auto inMain = [](Request r, const char* view) {
        return std::move(r.Name("View", view).Name("View", "Root").Name("Window", "Main"));
    };
    // List items by their text, menu items by their label.
    EXPECT_EQ(GetString(inMain(Request(kGetProperty).Name("Item", "pear"), "outline")), "pear");
    EXPECT_EQ(GetInt(inMain(Request(kGetProperty).Direct("Level").Name("Item", "saw"), "outline")),
              1);
    EXPECT_EQ(GetString(inMain(Request(kGetProperty).Name("MenuItem", "beta"), "kind")), "beta");
    EXPECT_EQ(GetString(inMain(Request(kGetProperty).ReverseIndex("MenuItem", 0), "kind")),
              "gamma");
    EXPECT_EQ(
        Refusal(inMain(Request(kGetProperty).Name("Item", "plum"), "outline"), kErrNameNotFound),
        "no item named \"plum\" (5 items) in the list \"outline\"");
    EXPECT_EQ(
        Refusal(inMain(Request(kGetProperty).Name("MenuItem", "delta"), "kind"), kErrNameNotFound),
        "no menu item named \"delta\" (3 menu items) in the menu field \"kind\"");
}

// Pins the full wording of the refusals, since it is what someone writing a script has to go by.
// The cases differ in what is at fault: the specifier kind, the command, the property or the data.
TEST_F(SuitesTest, RefusalsNameWhatIsRefused)
{
    auto inMain = [](Request r, const char* view) {
        return std::move(r.Name("View", view).Name("View", "Root").Name("Window", "Main"));
    };
    // A property the handler has, with a kind it does not take: the kind is refused.
    EXPECT_EQ(
        Refusal(Request(kGetProperty).Index("Title", 0).Index("Window", 0), kErrBadScriptSyntax),
        "the index specifier is not supported for property \"Title\" of the window \"Main\"");
    // Request has no method for ranges, so the record is built here, starting at 0 and spanning 2.
    // It stands in the middle of the path, between "InternalName" and the window, and the refusal
    // names "View": resolution stops at the window and does not get as far as "InternalName".
    Message range(kRangeSpecifier);
    ASSERT_EQ(kOk, range.AddString(kPropertyField, "View"));
    ASSERT_EQ(kOk, range.AddInt32(kIndexField, 0));
    ASSERT_EQ(kOk, range.AddInt32(kRangeField, 2));
    EXPECT_EQ(Refusal(Request(kGetProperty).Direct("InternalName").Record(range).Index("Window", 0),
                      kErrBadScriptSyntax),
              "the range specifier is not supported for property \"View\" of the window \"Main\"");
    // A property it has, with a kind it takes, under a command it does not take.
    EXPECT_EQ(Refusal(Request(kSetProperty).Data("x").Direct("Frame").Index("Window", 0),
                      kErrBadScriptSyntax),
              "command 'PSET' with the direct specifier is not supported for property \"Frame\" of "
              "the window "
              "\"Main\"");
    // Items are read, not written; counted as a whole, not one by one.
    EXPECT_EQ(Refusal(inMain(Request(kSetProperty).Data("x").Index("Item", 0), "outline"),
                      kErrBadScriptSyntax),
              "the items of the list \"outline\" are read-only");
    // The same "Item" can be counted with the direct specifier, as the messenger test does. It is
    // the pairing of the command with the index that is refused, so the text names both.
    EXPECT_EQ(
        Refusal(inMain(Request(kCountProperties).Index("Item", 0), "outline"), kErrBadScriptSyntax),
        "command 'PCNT' with the index specifier is not supported for property \"Item\" of the "
        "view "
        "\"outline\"");
    EXPECT_EQ(Refusal(inMain(Request(kSetProperty).Data("x").Index("MenuItem", 0), "kind"),
                      kErrBadScriptSyntax),
              "command 'PSET' with the index specifier is not supported for property \"MenuItem\" "
              "of the view "
              "\"kind\"");
    // A property it does not have.
    EXPECT_EQ(
        Refusal(Request(kGetProperty).Direct("Bogus").Index("Window", 0), kErrBadScriptSyntax),
        "property \"Bogus\" is not supported by the window \"Main\"");

    // The selection: an index out of range is a bad index, missing data a bad value.
    EXPECT_EQ(
        Refusal(inMain(Request(kSetProperty).Data(int32_t(99)).Direct("Selection"), "outline"),
                kErrBadIndex),
        "item index 99 is out of range (5 items) in the list \"outline\": \"Selection\" is set to "
        "an item "
        "index or -1");
    // Only the error code is checked for these two, a set without data and one with a string where
    // an index belongs; the returned text is dropped on purpose.
    Refusal(inMain(Request(kSetProperty).Direct("Selection"), "outline"), kErrBadValue);
    Refusal(inMain(Request(kSetProperty).Data("two").Direct("Selection"), "outline"), kErrBadValue);
    // None of the three refused sets has touched the selection, which still has its starting
    // value.
    EXPECT_EQ(GetInt(inMain(Request(kGetProperty).Direct("Selection"), "outline")), 2);
    // -1 is the one value besides the item indices that is accepted, as the refusal above says,
    // and it reads back as -1.
    Send(inMain(Request(kSetProperty).Data(int32_t(-1)).Direct("Selection"), "outline"));
    EXPECT_EQ(GetInt(inMain(Request(kGetProperty).Direct("Selection"), "outline")), -1);
}

}  // namespace
}  // namespace zyl::test
