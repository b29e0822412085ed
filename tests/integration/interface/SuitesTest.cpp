// The toolkit's scripting suites seen from outside: a real application process on the
// headless display, scripted through zyl::Messenger over its socket, in a private runtime
// directory per test.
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
    explicit Request(uint32_t what) : fMsg(what) {}
    Request& Direct(const char* property)
    {
        fMsg.AddSpecifier(property);
        return *this;
    }
    Request& Index(const char* property, int32_t index)
    {
        fMsg.AddSpecifier(property, index);
        return *this;
    }
    Request& ReverseIndex(const char* property, int32_t index)
    {
        Message spec(kReverseIndexSpecifier);
        spec.AddString(kPropertyField, property);
        spec.AddInt32(kIndexField, index);
        fMsg.AddSpecifier(spec);
        return *this;
    }
    Request& Name(const char* property, const char* name)
    {
        fMsg.AddSpecifier(property, name);
        return *this;
    }
    Request& Data(const std::string& text)
    {
        fMsg.AddString(kDataField, text);
        return *this;
    }
    const Message& Get() const { return fMsg; }

private:
    Message fMsg;
};

class SuitesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fRuntime.Ok()) << fRuntime.Error();
        ASSERT_TRUE(fApp.Start(BinaryPath("interface_test_app"), {}, {{"ZYL_DISPLAY", "headless"}}));
        ASSERT_TRUE(fApp.WaitForOutput("ready", 10s));
        ASSERT_TRUE(WaitForApp(fApp.Pid(), 10s));
        fTarget = Messenger(fApp.Pid());
    }

    void TearDown() override
    {
        if (!fApp.Running())
            return;
        // The application closes its windows on '_QRQ' and ends normally.
        EXPECT_EQ(fTarget.SendMessage(Message(kQuitRequested), kTimeout), kOk);
        auto status = fApp.WaitExit(10s);
        ASSERT_TRUE(status.has_value()) << "the application did not quit";
        EXPECT_TRUE(status->Ok()) << status->Describe() << "\n" << fApp.DescribeOutput();
    }

    // Sends and returns the reply; fails the test on a transport error.
    Message Send(const Request& request, const Messenger* to = nullptr)
    {
        Message reply;
        status_t status = (to ? *to : fTarget).SendMessage(request.Get(), &reply, kTimeout, kTimeout);
        EXPECT_EQ(status, kOk) << StatusText(status);
        return reply;
    }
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
        int32_t value = -12345;
        EXPECT_EQ(reply.FindInt32(kResultField, &value), kOk) << reply.ToString();
        return value;
    }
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
        std::string suite;
        for (int32_t i = 0; reply.FindString(kSuitesField, i, &suite) == kOk; ++i)
            suites->insert(suite);
        const void* data;
        ssize_t size;
        for (int32_t i = 0; reply.FindData("info", kPropertyInfoType, i, &data, &size) == kOk; ++i) {
            PropertyInfo info;
            ASSERT_EQ(info.Unflatten(kPropertyInfoType, data, size_t(size)), kOk);
            for (int32_t p = 0; p < info.CountProperties(); ++p)
                props->insert(info.Properties()[p].name);
        }
    }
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

    TempRuntimeDir fRuntime;
    ChildProcess fApp;
    Messenger fTarget;
};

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

    EXPECT_EQ(GetInt(Request(kCountProperties).Direct("View").Index("Window", 0)), 1);
    EXPECT_EQ(GetInt(Request(kCountProperties).Direct("View").Index("Window", 1)), 2);
    EXPECT_EQ(GetInt(Request(kCountProperties).Direct("View").Name("View", "Root")
                         .Name("Window", "Main")), 5);
}

TEST_F(SuitesTest, ViewsAnswerTheirNamesByIndexReverseIndexAndName)
{
    std::vector<std::string> names;
    const int32_t count =
        GetInt(Request(kCountProperties).Direct("View").Index("View", 0).Index("Window", 0));
    for (int32_t v = 0; v < count; ++v) {
        names.push_back(GetString(Request(kGetProperty).Direct("InternalName").Index("View", v)
                                      .Index("View", 0).Index("Window", 0)));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Group", "name", "kind", "scroller", "outline"}));
    EXPECT_EQ(GetString(Request(kGetProperty).Direct("InternalName").ReverseIndex("View", 0)
                            .Name("Window", "Second")),
              "Corner");
    EXPECT_EQ(GetString(Request(kGetProperty).Direct("InternalName").Index("View", 0)
                            .Name("View", "scroller").Name("View", "Root").Name("Window", "Main")),
              "notes");
    Message reply = Send(Request(kGetProperty).Direct("Frame").Name("View", "ok")
                             .Name("View", "Group").Index("View", 0).Index("Window", 0));
    Rect frame;
    ASSERT_EQ(reply.FindRect(kResultField, &frame), kOk);
    EXPECT_EQ(frame, Rect(5, 20, 65, 40));

    ExpectError(Request(kGetProperty).Direct("InternalName").Index("View", 99).Index("Window", 0),
                kErrBadIndex);
    ExpectError(Request(kGetProperty).Direct("InternalName").Name("View", "missing")
                    .Index("Window", 0),
                kErrNameNotFound);
    ExpectError(Request(kGetProperty).Direct("NoSuchProperty").Index("View", 0).Index("Window", 0),
                kErrBadScriptSyntax);
}

TEST_F(SuitesTest, EveryLevelDescribesItsSuites)
{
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
        {Request(kGetSupportedSuites).Name("View", "ok").Name("View", "Group").Index("View", 0)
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
        {Request(kGetSupportedSuites).Index("View", 0).Name("View", "scroller").Index("View", 0)
             .Index("Window", 0),
         {"suite/vnd.Zyl-text-view", "suite/vnd.Zyl-view"},
         {"Text", "TextLength"}},
        {Request(kGetSupportedSuites).Name("View", "Group").Index("View", 0).Index("Window", 0),
         {"suite/vnd.Zyl-box", "suite/vnd.Zyl-view"},
         {"Label"}},
    };
    for (const Level& level : levels) {
        Message reply = Send(level.request);
        std::set<std::string> suites, props;
        Suites(reply, &suites, &props);
        for (const std::string& s : level.suites)
            EXPECT_TRUE(suites.count(s)) << s << " missing in " << reply.ToString();
        for (const std::string& p : level.properties)
            EXPECT_TRUE(props.count(p)) << p << " missing in " << reply.ToString();
    }
}

TEST_F(SuitesTest, AViewsMessengerReachesExactlyThatView)
{
    Message reply = Send(Request(kGetProperty).Direct("Messenger").Name("View", "ok")
                             .Name("View", "Group").Name("View", "Root").Name("Window", "Main"));
    Messenger ok;
    ASSERT_EQ(reply.FindMessenger(kResultField, &ok), kOk) << reply.ToString();
    EXPECT_EQ(ok.Team(), fApp.Pid());
    EXPECT_NE(ok.Token(), 0u);
    // Requests through it start their resolution at the button.
    EXPECT_EQ(GetString(Request(kGetProperty).Direct("InternalName"), &ok), "ok");
    EXPECT_EQ(GetString(Request(kGetProperty).Direct("Label"), &ok), "OK");
    reply = Send(Request(kGetSupportedSuites), &ok);
    std::set<std::string> suites, props;
    Suites(reply, &suites, &props);
    EXPECT_TRUE(suites.count("suite/vnd.Zyl-control"));
    EXPECT_FALSE(suites.count("suite/vnd.Zyl-window"));

    // A window's messenger starts at the window: its views are reached from there.
    reply = Send(Request(kGetProperty).Direct("Messenger").Name("Window", "Second"));
    Messenger second;
    ASSERT_EQ(reply.FindMessenger(kResultField, &second), kOk);
    EXPECT_EQ(GetString(Request(kGetProperty).Direct("Title"), &second), "Second");
    EXPECT_EQ(GetString(Request(kGetProperty).Direct("InternalName").Index("View", 1), &second),
              "Corner");
    EXPECT_NE(second.Token(), ok.Token());

    // The messenger to the outline list answers the list suite.
    reply = Send(Request(kGetProperty).Direct("Messenger").Name("View", "outline")
                     .Index("View", 0).Index("Window", 0));
    Messenger outline;
    ASSERT_EQ(reply.FindMessenger(kResultField, &outline), kOk);
    EXPECT_EQ(GetInt(Request(kCountProperties).Direct("Item"), &outline), 5);
}

TEST_F(SuitesTest, WhatIsOnScreenCanBeReadAndSet)
{
    auto inMain = [](Request r, const char* view) {
        return std::move(r.Name("View", view).Name("View", "Root").Name("Window", "Main"));
    };
    // Text control.
    EXPECT_EQ(GetString(inMain(Request(kGetProperty).Direct("Text"), "name")), "initial");
    EXPECT_EQ(GetString(inMain(Request(kGetProperty).Direct("Label"), "name")), "Name:");
    Send(inMain(Request(kSetProperty).Direct("Text").Data("changed"), "name"));
    EXPECT_EQ(GetString(inMain(Request(kGetProperty).Direct("Value"), "name")), "changed");

    // Buttons inside the box.
    Request cancel = Request(kGetProperty).Direct("Enabled").Name("View", "cancel")
                         .Name("View", "Group").Name("View", "Root").Name("Window", "Main");
    EXPECT_FALSE(GetBool(cancel));
    EXPECT_EQ(GetInt(Request(kGetProperty).Direct("Value").Name("View", "ok").Name("View", "Group")
                         .Name("View", "Root").Name("Window", "Main")),
              0);
    EXPECT_EQ(GetString(inMain(Request(kGetProperty).Direct("Label"), "Group")), "Actions");

    // Menu field.
    EXPECT_EQ(GetString(inMain(Request(kGetProperty).Direct("Marked"), "kind")), "alpha");
    EXPECT_EQ(GetInt(inMain(Request(kCountProperties).Direct("MenuItem"), "kind")), 3);
    EXPECT_EQ(GetString(inMain(Request(kGetProperty).Index("MenuItem", 2), "kind")), "gamma");
    Message reply = Send(inMain(Request(kSetProperty).Direct("Marked").Data("beta"), "kind"));
    EXPECT_EQ(reply.what, kReply) << reply.ToString();
    EXPECT_EQ(GetString(inMain(Request(kGetProperty).Direct("Marked"), "kind")), "beta");
    EXPECT_EQ(GetInt(inMain(Request(kGetProperty).Direct("Value"), "kind")), 1);
    ExpectError(inMain(Request(kSetProperty).Direct("Marked").Data("delta"), "kind"),
                kErrNameNotFound);

    // Text view inside the scroll view.
    Request notes = Request(kGetProperty).Direct("Text").Index("View", 0).Name("View", "scroller")
                        .Name("View", "Root").Name("Window", "Main");
    EXPECT_EQ(GetString(notes), "first line\nsecond line");
    EXPECT_EQ(GetInt(Request(kGetProperty).Direct("TextLength").Index("View", 0)
                         .Name("View", "scroller").Name("View", "Root").Name("Window", "Main")),
              22);

    // Outline list: items, their levels and expanded state, the selection.
    EXPECT_EQ(GetInt(inMain(Request(kCountProperties).Direct("Item"), "outline")), 5);
    EXPECT_EQ(GetString(inMain(Request(kGetProperty).Index("Item", 1), "outline")), "apple");
    EXPECT_EQ(GetString(inMain(Request(kGetProperty).ReverseIndex("Item", 0), "outline")), "saw");
    EXPECT_EQ(GetString(inMain(Request(kGetProperty).Direct("Text").Index("Item", 3), "outline")),
              "tools");
    EXPECT_EQ(GetInt(inMain(Request(kGetProperty).Direct("Level").Index("Item", 4), "outline")), 1);
    EXPECT_TRUE(GetBool(inMain(Request(kGetProperty).Direct("Expanded").Index("Item", 3), "outline")));
    EXPECT_EQ(GetInt(inMain(Request(kGetProperty).Direct("Selection"), "outline")), 2);
    ExpectError(inMain(Request(kGetProperty).Index("Item", 5), "outline"), kErrBadIndex);
    ExpectError(inMain(Request(kGetProperty).Direct("Level"), "outline"), kErrBadScriptSyntax);

    // Window title, set from outside: the application finds it by the new title.
    Send(Request(kSetProperty).Direct("Title").Data("Renamed").Name("Window", "Second"));
    EXPECT_EQ(GetString(Request(kGetProperty).Direct("Title").Name("Window", "Renamed")), "Renamed");
}

}  // namespace
}  // namespace zyl::test
