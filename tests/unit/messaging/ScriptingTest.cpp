// Scripting inside one process: the application suite, resolution handler by handler and
// across loopers, 'MNOT' texts, 'SUIT', the "Messenger" property, quitting the application
// with its windows, cleanups, and the self-send refusal before the loop runs.
#include <atomic>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "IpcTestUtil.h"
#include "messaging/AppRegistry.h"
#include "messaging/Application.h"
#include "messaging/LooperInternal.h"
#include "messaging/Messenger.h"
#include "messaging/PropertyInfo.h"
#include "messaging/ScriptingText.h"
#include "messaging/Transport.h"
#include "testsupport/Files.h"
#include "testsupport/TempRuntimeDir.h"

namespace zyl {
namespace {

using namespace std::chrono_literals;

// Ask() passes this for both timeouts of a request, so a loop that fails to answer makes a test
// fail instead of hang.
constexpr int64_t kTimeout = 5000000;
// The fixture gives Application a signature and no name, so this has to agree with the name the
// application finds for itself.
constexpr const char* kAppName = "ipc_unit_tests";

// A window as the toolkit makes one: a looper registered with the application, its Name()
// its title, answering "Title" and finding its views by name.
class TestWindow : public Looper {
public:
    // Registers with Application::Current(), so the application must exist before a window is
    // made. The order of construction is the order of the indexes: "Main", made first, is window
    // 0.
    explicit TestWindow(const char* title, std::atomic<int>* destroyed = nullptr)
        : Looper(title), fDestroyed(destroyed)
    {
        Application::Current()->AddWindow(this);
    }
    // A count rather than a flag, because tests check how many of two or three windows are gone.
    // The counter must outlive the window; it is atomic since a test may poll it while a window
    // goes away in another thread.
    ~TestWindow() override
    {
        if (fDestroyed)
            ++*fDestroyed;
    }

    // A direct "Title" ends here, as the window answers it itself. A "View" by name leads on to
    // that view. Whatever else comes, including a "View" whose name is not found, falls through to
    // Looper.
    Handler* ResolveSpecifier(Message* msg, int32_t index, Message* specifier, int32_t what,
                              const char* property) override
    {
        if (std::strcmp(property, "Title") == 0 && what == int32_t(kDirectSpecifier))
            return this;
        if (std::strcmp(property, "View") == 0 && what == int32_t(kNameSpecifier)) {
            std::string name;
            EXPECT_EQ(kOk, specifier->FindString(kNameField, &name));
            for (Handler* view : views) {
                if (view->Name() == name) {
                    // The "View" specifier is used up once the view is found. Popping it makes the
                    // one below current, so for View "bump" over "Bump" the view is asked about
                    // "Bump". "Title" is not popped, because MessageReceived() reads it again as
                    // the current specifier.
                    EXPECT_EQ(kOk, msg->PopSpecifier());
                    return view;
                }
            }
        }
        return Looper::ResolveSpecifier(msg, index, specifier, what, property);
    }

    void MessageReceived(Message* msg) override
    {
        const char* property = nullptr;
        // The order of the tests matters: without a current specifier the call fails and
        // `property` may still be null, so strcmp() must come after the kOk check.
        if (msg->what == kGetProperty &&
            msg->GetCurrentSpecifier(nullptr, nullptr, nullptr, &property) == kOk &&
            std::strcmp(property, "Title") == 0) {
            Message reply(kReply);
            ASSERT_EQ(kOk, reply.AddString(kResultField, Name()));
            // Taken in the thread that writes the reply, so the asker can tell whether the
            // window's own loop answered or the application's.
            ASSERT_EQ(kOk, reply.AddBool("in window thread", IsLoopThread()));
            ASSERT_EQ(kOk, msg->SendReply(reply));
            return;
        }
        Looper::MessageReceived(msg);
    }

    // Returning false keeps the window open, and with it the application, when a quit is
    // requested. The flag is atomic because a test changes it while the window's loop is running.
    bool QuitRequested() override { return allowQuit.load(); }

    std::atomic<bool> allowQuit{true};
    // Plain pointers for the lookup by name; a test that adds a view here also passes it to
    // AddHandler(). The window's thread walks the list while resolving, so after Run() it may be
    // changed only under Lock().
    std::vector<Handler*> views;

private:
    std::atomic<int>* fDestroyed;
};

// Each test gets one application and, after StartApp(), a thread for its loop, which leaves the
// test thread free to send requests. Windows are made only by the tests that need them. TearDown()
// stops the loop, destroys the application and compares threads and descriptors with the counts
// from SetUp().
class ScriptingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fRuntime.Ok()) << fRuntime.Error();
        // Both counts are taken after the runtime directory is set up and before the application
        // exists, so any surplus in TearDown() comes from the application, its windows or the test
        // itself.
        fThreadsBefore = test::SettledThreadCount();
        fFdsBefore = test::CountOpenFds();
        fApp = std::make_unique<Application>("application/x-vnd.Zyl-Tarn.Test");
        ASSERT_EQ(kOk, fApp->InitCheck());
    }

    void StartApp()
    {
        // The application's Run() stays in its loop until it is told to quit, so it needs a thread
        // of its own. A window's Run() returns to MakeWindows() while its loop goes on.
        fAppThread = std::thread([this] { EXPECT_EQ(kOk, fApp->Run()); });
        // IsRunning() alone is not enough. Until the new thread takes the loop over, the
        // constructing thread counts as the loop's thread, and its synchronous requests fail with
        // kErrWouldDeadlock.
        ASSERT_TRUE(
            test::WaitUntil([&] { return fApp->IsRunning() && !fApp->IsLoopThread(); }, 10s));
    }

    // May be called again after the thread is joined, by itself or by a test: the thread is then
    // no longer joinable and nothing happens. Quit() has to come before join(), which would
    // otherwise wait for a loop that goes on.
    void StopApp()
    {
        if (fAppThread.joinable()) {
            fApp->Quit();
            fAppThread.join();
        }
    }

    // The loop must end before the application is destroyed, since its thread works on that
    // object. The counts come last, when the windows are gone too. A test that has already reset
    // fApp does no harm here, as reset() on an empty pointer does nothing.
    void TearDown() override
    {
        StopApp();
        fApp.reset();
        // A thread just joined may be listed a moment longer; one left behind stays.
        EXPECT_TRUE(test::ThreadCountReturnsTo(fThreadsBefore))
            << test::CountThreads() << " threads, " << fThreadsBefore
            << " before: threads left behind";
        EXPECT_EQ(test::CountOpenFds(), fFdsBefore) << "descriptors left behind";
    }

    // Two running windows, "Main" (with a view "v1") and "Second".
    void MakeWindows()
    {
        // Nothing in the fixture deletes the windows: each is destroyed when it quits or when the
        // application goes. After that fMain or fSecond dangles, so a test must not use the
        // pointer of a window it has closed.
        fMain = new TestWindow("Main", &fDestroyed);
        fSecond = new TestWindow("Second", &fDestroyed);
        fView = new Handler("v1");
        // No lock is needed here, because the window's loop is not running yet. Tests that add a
        // handler later take Lock() first.
        fMain->AddHandler(fView);
        fMain->views.push_back(fView);
        ASSERT_EQ(kOk, fMain->Run());
        ASSERT_EQ(kOk, fSecond->Run());
    }

    // Waits for the reply; by default the request goes to this process by its pid, which reaches
    // the application. kOk means only that a reply came: a refusal also returns kOk and shows as
    // kMessageNotUnderstood in `reply->what`.
    status_t Ask(const Message& request, Message* reply,
                 const Messenger& to = Messenger(::getpid()))
    {
        return to.SendMessage(request, reply, kTimeout, kTimeout);
    }

    // Declared before fApp, so it is destroyed after it and the runtime directory outlasts the
    // application even where TearDown() did not reset it.
    test::TempRuntimeDir fRuntime;
    int fThreadsBefore = 0;
    int fFdsBefore = 0;
    std::unique_ptr<Application> fApp;
    // Must be joined before the fixture is destroyed: the destructor of a std::thread that is
    // still joinable ends the process.
    std::thread fAppThread;
    TestWindow* fMain = nullptr;
    TestWindow* fSecond = nullptr;
    Handler* fView = nullptr;  // deleted by hand only if it outlives its window (it does not)
    std::atomic<int> fDestroyed{0};
};

// The property to be answered goes in first, as a direct specifier. A caller then adds the way to
// it on top, so a "Window" added afterwards is resolved before this property.
Message Request(uint32_t command, const char* property)
{
    Message msg(command);
    EXPECT_EQ(kOk, msg.AddSpecifier(property));
    return msg;
}

// Built by hand because AddSpecifier() with a number makes the forward index kind. The count runs
// from the end: with "Main" and "Second", 0 is "Second" and 1 is "Main".
Message ReverseIndex(const char* property, int32_t index)
{
    Message spec(kReverseIndexSpecifier);
    EXPECT_EQ(kOk, spec.AddString(kPropertyField, property));
    EXPECT_EQ(kOk, spec.AddInt32(kIndexField, index));
    return spec;
}

TEST_F(ScriptingTest, ApplicationName)
{
    StartApp();
    Message reply;
    ASSERT_EQ(kOk, Ask(Request(kGetProperty, "Name"), &reply));
    EXPECT_EQ(reply.what, kReply);
    std::string name;
    EXPECT_EQ(kOk, reply.FindString(kResultField, &name));
    EXPECT_EQ(name, kAppName);
    EXPECT_EQ(fApp->AppName(), kAppName);
}

TEST_F(ScriptingTest, ARenamedApplicationAnswersItsNewName)
{
    // Renamed from this thread while the loop answers in its own: a bridge renames its
    // application from the thread that hears of it.
    StartApp();
    // The request is sent only after SetName() has returned, so the old name in the reply would
    // mean that the loop works from a stale copy.
    fApp->SetName("renamed while running");
    Message reply;
    ASSERT_EQ(kOk, Ask(Request(kGetProperty, "Name"), &reply));
    std::string name;
    EXPECT_EQ(kOk, reply.FindString(kResultField, &name));
    EXPECT_EQ(name, "renamed while running");
    EXPECT_EQ(fApp->AppName(), "renamed while running");
}

TEST_F(ScriptingTest, WindowCount)
{
    MakeWindows();
    StartApp();
    Message reply;
    ASSERT_EQ(kOk, Ask(Request(kCountProperties, "Window"), &reply));
    // Starts at a value no count can have, so a failed lookup cannot look like a real answer.
    int32_t count = -1;
    EXPECT_EQ(kOk, reply.FindInt32(kResultField, &count));
    EXPECT_EQ(count, 2);
    // Posting does not wait for the window to close. Without the wait below, the second request
    // could still be answered with 2.
    ASSERT_EQ(kOk, fSecond->PostMessage(kQuitRequested));
    ASSERT_TRUE(test::WaitUntil([&] { return fApp->CountWindows() == 1; }, 10s));
    ASSERT_EQ(kOk, Ask(Request(kCountProperties, "Window"), &reply));
    EXPECT_EQ(kOk, reply.FindInt32(kResultField, &count));
    EXPECT_EQ(count, 1);
}

// The application uses up the "Window" specifier and the window it finds answers "Title". With two
// windows, index i and reverse index 1 - i name the same one, so index 0 and reverse index 1 both
// give "Main".
TEST_F(ScriptingTest, WindowByIndexReverseIndexAndTitle)
{
    MakeWindows();
    StartApp();
    struct Case {
        const char* name;
        std::function<void(Message*)> addWindow;
        const char* title;
    };
    // The lambdas return nothing, which ASSERT_EQ requires. A failure inside one leaves only that
    // lambda; the loop below still sends the request.
    const Case cases[] = {
        {"index 0", [](Message* m) { ASSERT_EQ(kOk, m->AddSpecifier("Window", int32_t(0))); },
         "Main"},
        {"index 1", [](Message* m) { ASSERT_EQ(kOk, m->AddSpecifier("Window", int32_t(1))); },
         "Second"},
        {"reverse index 0",
         [](Message* m) { ASSERT_EQ(kOk, m->AddSpecifier(ReverseIndex("Window", 0))); }, "Second"},
        {"reverse index 1",
         [](Message* m) { ASSERT_EQ(kOk, m->AddSpecifier(ReverseIndex("Window", 1))); }, "Main"},
        {"title", [](Message* m) { ASSERT_EQ(kOk, m->AddSpecifier("Window", "Second")); },
         "Second"},
    };
    for (const Case& c : cases) {
        Message request = Request(kGetProperty, "Title");
        c.addWindow(&request);
        Message reply;
        ASSERT_EQ(kOk, Ask(request, &reply)) << c.name;
        std::string title;
        EXPECT_EQ(kOk, reply.FindString(kResultField, &title)) << c.name;
        EXPECT_EQ(title, c.title) << c.name;
        bool inWindow = false;
        EXPECT_EQ(kOk, reply.FindBool("in window thread", &inWindow));
        EXPECT_TRUE(inWindow) << c.name
                              << ": the window's part of the resolution runs in its own thread";
    }
}

// Needs no application, hence a plain TEST. The texts must cope with a null handler, for which "no
// handler" takes the place of a description.
TEST(ScriptingTextTest, TextsAboutAMissingHandlerSayNoHandler)
{
    EXPECT_EQ(internal::DescribeHandler(nullptr), "no handler");
    EXPECT_EQ(internal::NotUnderstoodText(nullptr, FourCC("abcd")),
              "message 'abcd' is not understood by no handler");
    EXPECT_EQ(internal::UnsupportedKindText(nullptr, "Name", kIndexSpecifier),
              "the index specifier is not supported for property \"Name\" of no handler");
}

// Each case checks the code for programs and the text for people. The text also shows how far
// resolution got: "Foo" under a "Window" specifier is refused by the window "Main", the bare "Foo"
// by the application.
TEST_F(ScriptingTest, NotUnderstoodTexts)
{
    MakeWindows();
    StartApp();
    const std::string app = std::string("the application \"") + kAppName + "\"";
    struct Case {
        const char* name;
        // Returns the request, so the lambdas use EXPECT_EQ: ASSERT_EQ does not compile in a
        // function that returns a value.
        std::function<Message()> make;
        status_t error;
        std::string text;
    };
    const Case cases[] = {
        {"unknown property in a window",
         [] {
             Message m = Request(kGetProperty, "Foo");
             EXPECT_EQ(kOk, m.AddSpecifier("Window", "Main"));
             return m;
         },
         kErrBadScriptSyntax, "property \"Foo\" is not supported by the window \"Main\""},
        {"unknown property of the application", [] { return Request(kGetProperty, "Foo"); },
         kErrBadScriptSyntax, "property \"Foo\" is not supported by " + app},
        {"window index past the end",
         [] {
             Message m = Request(kGetProperty, "Title");
             // Two windows have the indexes 0 and 1, so 2 is the first one past the end.
             EXPECT_EQ(kOk, m.AddSpecifier("Window", int32_t(2)));
             return m;
         },
         kErrBadIndex, "window index 2 is out of range: " + app + " has 2 windows"},
        {"negative window index",
         [] {
             Message m = Request(kGetProperty, "Title");
             EXPECT_EQ(kOk, m.AddSpecifier("Window", int32_t(-1)));
             return m;
         },
         kErrBadIndex, "window index -1 is out of range: " + app + " has 2 windows"},
        {"reverse index past the start",
         [] {
             Message m = Request(kGetProperty, "Title");
             // Counted from the end, 2 would be position 2 - 1 - 2 = -1, before the first window.
             // The text gives the number as it was asked, not the converted one.
             EXPECT_EQ(kOk, m.AddSpecifier(ReverseIndex("Window", 2)));
             return m;
         },
         kErrBadIndex, "window reverse index 2 is out of range: " + app + " has 2 windows"},
        {"no window of that title",
         [] {
             Message m = Request(kGetProperty, "Title");
             EXPECT_EQ(kOk, m.AddSpecifier("Window", "Nope"));
             return m;
         },
         kErrNameNotFound, "no window with the title \"Nope\" in " + app},
        {"a command the property does not take", [] { return Request(kSetProperty, "Name"); },
         kErrBadScriptSyntax,
         "command 'PSET' with the direct specifier is not supported for property \"Name\" of " +
             app},
        {"a specifier kind the property does not take",
         [] {
             Message m(kGetProperty);
             // "Name" itself exists, so it is the kind of specifier that is refused here and not
             // the property.
             EXPECT_EQ(kOk, m.AddSpecifier("Name", int32_t(0)));
             return m;
         },
         kErrBadScriptSyntax,
         "the index specifier is not supported for property \"Name\" of " + app},
        {"a plain message nobody handles", [] { return Message(FourCC("zzzz")); },
         kErrBadScriptSyntax, "message 'zzzz' is not understood by " + app},
    };
    for (const Case& c : cases) {
        Message reply;
        ASSERT_EQ(kOk, Ask(c.make(), &reply)) << c.name;
        EXPECT_EQ(reply.what, kMessageNotUnderstood) << c.name;
        int32_t error = 0;
        EXPECT_EQ(kOk, reply.FindInt32(kErrorField, &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        std::string text;
        EXPECT_EQ(kOk, reply.FindString(kMessageField, &text)) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
}

// A handler that does something: 'PEXE' "Bump" counts. With `takeAll` it resolves every
// request to itself and takes all the specifiers below as its own.
class BumpHandler : public Handler {
public:
    explicit BumpHandler(const char* name, bool takeAll = false) : Handler(name), fTakeAll(takeAll)
    {
    }

    Handler* ResolveSpecifier(Message* msg, int32_t index, Message* specifier, int32_t what,
                              const char* property) override
    {
        // Any property will do in this mode. The specifiers below have to be claimed now, during
        // resolution: if they are left over, the request is refused before MessageReceived() can
        // act on it.
        if (fTakeAll) {
            TakeSpecifiersBelow(msg);
            return this;
        }
        if (std::strcmp(property, "Bump") == 0 && what == int32_t(kDirectSpecifier))
            return this;
        return Handler::ResolveSpecifier(msg, index, specifier, what, property);
    }
    void MessageReceived(Message* msg) override
    {
        // Goes by the command alone and does not look at the property. Without `takeAll`,
        // ResolveSpecifier() has already let through only "Bump"; with it, any property is meant
        // to count.
        if (msg->what != kExecuteProperty) {
            Handler::MessageReceived(msg);
            return;
        }
        Message reply(kReply);
        // Counted before the reply is sent, so whoever has the reply also sees the new value in
        // `bumps`.
        ASSERT_EQ(kOk, reply.AddInt32(kResultField, ++bumps));
        ASSERT_EQ(kOk, msg->SendReply(reply));
    }

    std::atomic<int> bumps{0};

private:
    bool fTakeAll;
};

// The specifiers as a user reads them, the one resolved first first; added in reverse.
Message Stack(uint32_t command, std::initializer_list<Message> topFirst)
{
    Message msg(command);
    // The specifier added last is resolved first, so the list is walked backwards:
    // {Named("Window", "Main"), Direct("Title")} adds "Title" and then puts "Window" on top.
    for (auto it = std::rbegin(topFirst); it != std::rend(topFirst); ++it)
        EXPECT_EQ(kOk, msg.AddSpecifier(*it));
    return msg;
}

// Makes a finished specifier for Stack(), as Index() and Named() do for their kinds; Request()
// instead adds its specifier straight to a request.
Message Direct(const char* property)
{
    Message spec(kDirectSpecifier);
    EXPECT_EQ(kOk, spec.AddString(kPropertyField, property));
    return spec;
}

Message Index(const char* property, int32_t index)
{
    Message spec(kIndexSpecifier);
    EXPECT_EQ(kOk, spec.AddString(kPropertyField, property));
    EXPECT_EQ(kOk, spec.AddInt32(kIndexField, index));
    return spec;
}

// The name to look for goes into kNameField, where TestWindow::ResolveSpecifier() reads it for a
// "View".
Message Named(const char* property, const char* name)
{
    Message spec(kNameSpecifier);
    EXPECT_EQ(kOk, spec.AddString(kPropertyField, property));
    EXPECT_EQ(kOk, spec.AddString(kNameField, name));
    return spec;
}

// A leftover specifier means that the request asked for something deeper than what would be
// answered. The refusal comes from the handler where resolution ended, and its text names the
// first leftover and the specifier that handler would have answered.
TEST_F(ScriptingTest, ASpecifierLeftBelowTheAnsweredOneIsRefusedAndNothingIsDone)
{
    MakeWindows();
    auto* bump = new BumpHandler("bump");
    // The window is already running and its thread may walk `views`, so both additions are made
    // under its lock.
    fMain->Lock();
    fMain->AddHandler(bump);
    fMain->views.push_back(bump);
    fMain->Unlock();
    StartApp();
    const std::string app = std::string("the application \"") + kAppName + "\"";
    const std::string tail = " and takes no specifier below it";
    struct Case {
        const char* name;
        Message request;
        std::string text;
    };
    // The handler named in each text tells where resolution ended: the application for its own
    // "Name", the window once "Window" is used up, and the view "bump" once "Window" and "View"
    // both are.
    const Case cases[] = {
        {"below the application's name", Stack(kGetProperty, {Direct("Name"), Direct("Bogus")}),
         "direct \"Bogus\" was not resolved: " + app + " answers direct \"Name\"" + tail},
        {"below the window count", Stack(kCountProperties, {Direct("Window"), Index("Bogus", 99)}),
         "index \"Bogus\" = 99 was not resolved: " + app + " answers direct \"Window\"" + tail},
        {"below a window's title, in the window's thread",
         Stack(kGetProperty, {Named("Window", "Main"), Direct("Title"), Named("Bogus", "x")}),
         "name \"Bogus\" = \"x\" was not resolved: the window \"Main\" answers direct \"Title\"" +
             tail},
        {"below an execute, two loopers down",
         Stack(kExecuteProperty,
               {Named("Window", "Main"), Named("View", "bump"), Direct("Bump"), Named("Foo", "x")}),
         "name \"Foo\" = \"x\" was not resolved: the handler \"bump\" answers direct \"Bump\"" +
             tail},
        {"below a messenger", Stack(kGetProperty, {Direct("Messenger"), Direct("Bogus")}),
         "direct \"Bogus\" was not resolved: " + app + " answers direct \"Messenger\"" + tail},
        {"below the specifier a 'SUIT' stops at",
         Stack(kGetSupportedSuites, {Direct("Bogus"), Index("Window", 0)}),
         "index \"Window\" = 0 was not resolved: " + app + " answers direct \"Bogus\"" + tail},
        {"the first of several left over",
         Stack(kGetProperty, {Direct("Name"), Direct("A"), Direct("B")}),
         "direct \"A\" was not resolved: " + app + " answers direct \"Name\"" + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Message reply;
        ASSERT_EQ(kOk, Ask(c.request, &reply));
        EXPECT_EQ(reply.what, kMessageNotUnderstood) << reply.ToString();
        int32_t error = 0;
        EXPECT_EQ(kOk, reply.FindInt32(kErrorField, &error));
        EXPECT_EQ(error, kErrBadScriptSyntax);
        std::string text;
        EXPECT_EQ(kOk, reply.FindString(kMessageField, &text));
        EXPECT_EQ(text, c.text);
        // The error must stand alone: a result beside it would mean that the handler had begun to
        // answer.
        EXPECT_FALSE(reply.HasField(kResultField));
    }
    EXPECT_EQ(bump->bumps.load(), 0) << "a refused execute did nothing";

    // Without the leftover the same requests are carried out.
    Message reply;
    // Shows that the zero above is due to the refusal and not to a path that fails to reach the
    // handler: the same three specifiers without "Foo" raise the count to 1.
    ASSERT_EQ(kOk, Ask(Stack(kExecuteProperty,
                             {Named("Window", "Main"), Named("View", "bump"), Direct("Bump")}),
                       &reply));
    EXPECT_EQ(reply.what, kReply) << reply.ToString();
    EXPECT_EQ(bump->bumps.load(), 1);
    // The two specifiers are swapped against the refused case. Here the window is reached first
    // and its suites are the answer, with "Bogus" as the place where it stops; there "Bogus" was
    // on top and the window index was left over.
    ASSERT_EQ(kOk, Ask(Stack(kGetSupportedSuites, {Index("Window", 0), Direct("Bogus")}), &reply));
    EXPECT_EQ(reply.what, kReply) << "'SUIT' stops at the handler it reaches: " << reply.ToString();
}

// The counterpart of the refusals above. Three specifiers lie below "View" and the handler knows
// none of them, but it claims them while resolving, so the execute is carried out.
TEST_F(ScriptingTest, AHandlerThatTakesTheRestAsItsOwnAnswers)
{
    MakeWindows();
    auto* all = new BumpHandler("all", true);
    fMain->Lock();
    fMain->AddHandler(all);
    fMain->views.push_back(all);
    fMain->Unlock();
    StartApp();
    Message reply;
    ASSERT_EQ(kOk, Ask(Stack(kExecuteProperty,
                             {Named("Window", "Main"), Named("View", "all"), Direct("Anything"),
                              Index("Below", 3), Named("Deeper", "x")}),
                       &reply));
    EXPECT_EQ(reply.what, kReply) << reply.ToString();
    // One request counts once, however many specifiers it carried.
    EXPECT_EQ(all->bumps.load(), 1);
}

// The messenger in the reply is compared in its three parts. Team and start time are this
// process's in every case, so it is the token that tells the application, the window and the view
// apart.
TEST_F(ScriptingTest, MessengerPropertyAimsAtExactlyThatHandler)
{
    MakeWindows();
    StartApp();
    struct Case {
        const char* name;
        std::function<void(Message*)> path;
        uint64_t token;
    };
    const Case cases[] = {
        {"application", [](Message*) {}, fApp->Token()},
        {"window", [](Message* m) { ASSERT_EQ(kOk, m->AddSpecifier("Window", int32_t(1))); },
         fSecond->Token()},
        {"view in a window",
         [](Message* m) {
             // Added from the inside out: "Window" ends on top, the application resolves it, and
             // the window then finds "v1".
             ASSERT_EQ(kOk, m->AddSpecifier("View", "v1"));
             ASSERT_EQ(kOk, m->AddSpecifier("Window", "Main"));
         },
         fView->Token()},
    };
    for (const Case& c : cases) {
        Message request = Request(kGetProperty, "Messenger");
        c.path(&request);
        Message reply;
        ASSERT_EQ(kOk, Ask(request, &reply)) << c.name;
        Messenger found;
        ASSERT_EQ(kOk, reply.FindMessenger(kResultField, &found)) << c.name;
        EXPECT_EQ(found.Team(), ::getpid()) << c.name;
        // A pid can be used again by a later process, so the messenger also has to carry the start
        // time of the process it was made for.
        EXPECT_EQ(found.StartTime(), internal::OwnStartTime()) << c.name;
        EXPECT_EQ(found.Token(), c.token) << c.name;
    }
    // Resolution starts at the handler a messenger is aimed at.
    Message reply;
    // No "Window" specifier is needed, as the messenger is aimed at the window itself and its
    // "Title" is the first thing to resolve.
    ASSERT_EQ(kOk, Ask(Request(kGetProperty, "Title"), &reply, Messenger(fSecond)));
    std::string title;
    EXPECT_EQ(kOk, reply.FindString(kResultField, &title));
    EXPECT_EQ(title, "Second");
    // The application has a "Name" property, but a request aimed at a view is not handed up to it:
    // the view refuses in its own name.
    ASSERT_EQ(kOk, Ask(Request(kGetProperty, "Name"), &reply, Messenger(fView)));
    EXPECT_EQ(reply.what, kMessageNotUnderstood);
    EXPECT_EQ(kOk, reply.FindString(kMessageField, &title));
    EXPECT_EQ(title, "property \"Name\" is not supported by the handler \"v1\"");
}

// The suites come in a fixed order, the application's own first and the one common to handlers
// last. Three names go with three flattened tables, and the table at index 0 is the application's.
TEST_F(ScriptingTest, SupportedSuites)
{
    MakeWindows();
    StartApp();
    Message reply;
    ASSERT_EQ(kOk, Ask(Message(kGetSupportedSuites), &reply));
    ASSERT_EQ(reply.what, kReply);
    std::string suite;
    ASSERT_EQ(kOk, reply.FindString(kSuitesField, 0, &suite));
    EXPECT_EQ(suite, "suite/vnd.Zyl-application");
    ASSERT_EQ(kOk, reply.FindString(kSuitesField, 1, &suite));
    EXPECT_EQ(suite, "suite/vnd.Zyl-outline");
    ASSERT_EQ(kOk, reply.FindString(kSuitesField, 2, &suite));
    EXPECT_EQ(suite, "suite/vnd.Zyl-handler");
    type_code type = 0;
    int32_t count = 0;
    ASSERT_EQ(kOk, reply.GetInfo("info", &type, &count));
    EXPECT_EQ(type, kPropertyInfoType);
    EXPECT_EQ(count, 3);
    const void* data = nullptr;
    ssize_t size = 0;
    ASSERT_EQ(kOk, reply.FindData("info", kPropertyInfoType, 0, &data, &size));
    PropertyInfo info;
    ASSERT_EQ(kOk, info.Unflatten(kPropertyInfoType, data, size_t(size)));
    std::vector<std::string> names;
    for (int32_t i = 0; i < info.CountProperties(); ++i)
        names.push_back(info.Properties()[i].name);
    // "Window" is there twice because counting takes the direct specifier, while picking one
    // window takes an index, a reverse index or a name; the two are separate entries.
    EXPECT_EQ(names, (std::vector<std::string>{"Name", "Window", "Window", "Messenger"}));
    EXPECT_EQ(info.Properties()[1].commands[0], kCountProperties);
    EXPECT_EQ(info.Properties()[2].specifiers[0], kIndexSpecifier);
    EXPECT_EQ(info.Properties()[2].specifiers[1], kReverseIndexSpecifier);
    EXPECT_EQ(info.Properties()[2].specifiers[2], kNameSpecifier);

    // A window answers with the base suite alone, from its own thread.
    Message request(kGetSupportedSuites);
    ASSERT_EQ(kOk, request.AddSpecifier("Window", int32_t(0)));
    ASSERT_EQ(kOk, Ask(request, &reply));
    EXPECT_EQ(kOk, reply.FindString(kSuitesField, 0, &suite));
    EXPECT_EQ(suite, "suite/vnd.Zyl-handler");
    // TestWindow adds no suite of its own, so the handler suite is already at index 0 and a second
    // name must not be found.
    EXPECT_FALSE(reply.HasField("suites") && reply.FindString(kSuitesField, 1, &suite) == kOk);
}

TEST_F(ScriptingTest, QuitRequestClosesTheWindowsAndEndsTheLoop)
{
    MakeWindows();
    StartApp();
    ASSERT_EQ(kOk, fApp->PostMessage(kQuitRequested));
    ASSERT_TRUE(test::WaitUntil([&] { return !fApp->IsRunning(); }, 20s));
    // Joined here so that the checks below run after Run() has returned. StopApp() in TearDown()
    // then finds nothing left to join.
    fAppThread.join();
    EXPECT_EQ(fDestroyed.load(), 2);
    EXPECT_EQ(fApp->CountWindows(), 0);
}

TEST_F(ScriptingTest, WindowThatRefusesKeepsTheApplicationRunning)
{
    MakeWindows();
    // Set before the quit is posted: the window is already running and may be asked at any time
    // after that.
    fSecond->allowQuit = false;
    StartApp();
    ASSERT_EQ(kOk, fApp->PostMessage(kQuitRequested));
    // "Main" closes; "Second" refuses, so the application goes on answering.
    ASSERT_TRUE(test::WaitUntil([&] { return fDestroyed.load() == 1; }, 20s));
    Message reply;
    ASSERT_EQ(kOk, Ask(Request(kCountProperties, "Window"), &reply));
    int32_t count = 0;
    EXPECT_EQ(kOk, reply.FindInt32(kResultField, &count));
    // The reply shows two things at once: the loop still answers after the refused quit, and
    // "Main" has left the list while "Second" stays in it.
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(fApp->IsRunning());
    // The destructor closes it all the same (TearDown).
}

TEST_F(ScriptingTest, DestructorClosesWindowsThenRunsCleanupsInReverse)
{
    MakeWindows();
    // Its Run() is not called, so there is no loop that could end and take it along. The
    // application has to destroy it as well, which makes three windows instead of two.
    auto* neverShown = new TestWindow("Hidden", &fDestroyed);
    (void)neverShown;
    std::vector<int> order;
    // A cleanup that did not run would leave -1, which cannot be taken for "no windows left".
    int windowsAtCleanup = -1;
    // A plain pointer, because reset() empties the unique_ptr before it deletes the object: inside
    // a cleanup fApp.get() would be null.
    Application* app = fApp.get();
    fApp->AddCleanup([&order, &windowsAtCleanup, app] {
        order.push_back(1);
        windowsAtCleanup = app->CountWindows();
    });
    fApp->AddCleanup([&] { order.push_back(2); });
    StartApp();
    StopApp();
    // Destroyed inside the test and not left to TearDown(): the cleanups write to `order` and
    // `windowsAtCleanup`, which are gone once this function returns.
    fApp.reset();
    EXPECT_EQ(fDestroyed.load(), 3);
    // Registered as 1 and then 2, run as 2 and then 1, so a cleanup may rely on what was set up
    // before it.
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
    EXPECT_EQ(windowsAtCleanup, 0);
}

// Both ways to the application are tried, by pid and by object. The timeouts are twelve times
// kTimeout, yet the refusal has to come without waiting for them.
TEST_F(ScriptingTest, AskingItselfBeforeTheLoopRunsFailsAtOnce)
{
    // The constructing thread will run the loop: it can never answer its own request.
    Message reply;
    EXPECT_EQ(kErrWouldDeadlock,
              Messenger(::getpid())
                  .SendMessage(Request(kGetProperty, "Name"), &reply, 60000000, 60000000));
    EXPECT_EQ(kErrWouldDeadlock,
              Messenger(fApp.get())
                  .SendMessage(Request(kGetProperty, "Name"), &reply, 60000000, 60000000));
    // An asynchronous post is fine: it waits in the queue.
    EXPECT_EQ(kOk, Messenger(::getpid()).SendMessage(Message(FourCC("asyn"))));
    // A messenger pinned to another start time of our pid is an earlier process.
    const Messenger stale(::getpid(), internal::OwnStartTime() + 1, 0);
    // The pid is alive and our own, but the start time is off by one. The mismatch is reported as
    // kErrGone and not as kErrWouldDeadlock, so it takes precedence over the self-send refusal.
    EXPECT_EQ(kErrGone,
              stale.SendMessage(Request(kGetProperty, "Name"), &reply, kTimeout, kTimeout));
}

TEST_F(ScriptingTest, OneApplicationPerProcess)
{
    {
        // The second application can be constructed, and only InitCheck() reports the failure. The
        // inner scope destroys it again, so the check after it proves that its destructor does not
        // clear the first one as the current application.
        Application second("application/x-vnd.Zyl-Tarn.Second");
        EXPECT_EQ(kErrNotAllowed, second.InitCheck());
        EXPECT_EQ(Application::Current(), fApp.get());
    }
    EXPECT_EQ(Application::Current(), fApp.get());
    // The first application must still be able to run and answer after the second has come and
    // gone.
    StartApp();
    Message reply;
    EXPECT_EQ(kOk, Ask(Request(kGetProperty, "Name"), &reply));
}

// StartApp() is not called: being listed goes with the life of the object and not with its loop.
// The entry is there after construction and gone once reset() returns.
TEST_F(ScriptingTest, RegisteredWhileItLives)
{
    std::vector<pid_t> list;
    ASSERT_EQ(kOk, AppRegistry().GetAppList(&list));
    // Compares the whole list, so a second entry for the same process would fail as well as a
    // missing one.
    EXPECT_EQ(list, std::vector<pid_t>{::getpid()});
    AppInfo info;
    ASSERT_EQ(kOk, AppRegistry().GetAppInfo(::getpid(), &info));
    EXPECT_EQ(info.signature, "application/x-vnd.Zyl-Tarn.Test");
    fApp.reset();
    ASSERT_EQ(kOk, AppRegistry().GetAppList(&list));
    EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace zyl
