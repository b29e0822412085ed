// Sending: the transcript's text after a send, a failed send and two sends in a row; the send
// running in the Send window's own thread while other windows go on; closing one window.
// The target is a looper of this process (AnswerTarget); the integration tests send to real
// processes.
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "PanelFixture.h"
#include "PropDump.h"
#include "interface/Input.h"

namespace sendpanel_test {
namespace {

using zyl::Message;

std::string SentPart(const Message& msg)
{
    return "Message sent: \n" + DumpMessage(msg, kDumpWhatAsCommand, 0) + "\n\n";
}

std::string ReplyPart(const Message& reply)
{
    return "Reply received: \n" + DumpMessage(reply, kDumpWhatAsCommand, 0) + "\n\n";
}

std::string TranscriptOf(SendPanel* panel)
{
    panel->Lock();
    std::string text = ContentOf(panel)->Transcript()->Text();
    panel->Unlock();
    return text;
}

// The specifier records of a message in the order they were added.
std::vector<std::pair<uint32_t, std::string>> Specifiers(const Message& msg)
{
    std::vector<std::pair<uint32_t, std::string>> out;
    Message record;
    for (int32_t i = 0; msg.FindMessage(zyl::kSpecifiersField, i, &record) == zyl::kOk; ++i) {
        std::string property;
        EXPECT_EQ(zyl::kOk, record.FindString(zyl::kPropertyField, &property));
        out.emplace_back(record.what, property);
    }
    return out;
}

TEST_F(PanelTest, SendShowsTheMessageAndTheReply)
{
    RunningTarget target;
    SendPanel* panel = Open(target.GetMessenger());
    SendView* view = ContentOf(panel);
    view->DoSendMessage();

    ASSERT_EQ(target->Received().size(), 1u);
    EXPECT_EQ(target->Received()[0].what, zyl::kGetProperty);
    EXPECT_FALSE(target->Received()[0].HasSpecifiers());
    // The whole text, as the user reads it.
    EXPECT_EQ(view->Transcript()->Text(), std::string("Message sent: \n"
                                                      "message what = ZYL_GET_PROPERTY {\n"
                                                      "}\n"
                                                      "\n"
                                                      "Reply received: \n"
                                                      "message what = ZYL_REPLY {\n"
                                                      "\tresult = \"answer\"\n"
                                                      "}\n"
                                                      "\n"));
    EXPECT_EQ(view->Transcript()->Text(),
              SentPart(Message(zyl::kGetProperty)) + ReplyPart(AnswerTarget::Answer()));
}

TEST_F(PanelTest, SendThroughTheButtonRunsInTheWindowThread)
{
    RunningTarget target;
    SendPanel* panel = Open(target.GetMessenger());
    panel->Show();
    auto* add = Find<zyl::Button>(panel, "add");
    ASSERT_EQ(zyl::input::Click(add), zyl::kOk);
    ASSERT_EQ(zyl::input::Click(add), zyl::kOk);
    ASSERT_TRUE(Sync(panel));

    panel->Lock();
    SendView* view = ContentOf(panel);
    SpecView* top = view->Rows()[0];
    SpecView* bottom = view->Rows()[1];
    panel->Unlock();
    ASSERT_EQ(zyl::input::TypeText(top->PropertyField(), "Window"), zyl::kOk);
    ASSERT_EQ(zyl::input::ChooseMenuItem(top->KindField(), 1), zyl::kOk);
    ASSERT_EQ(zyl::input::TypeText(top->ValueField(), "0"), zyl::kOk);
    ASSERT_EQ(zyl::input::TypeText(bottom->PropertyField(), "Title"), zyl::kOk);
    ASSERT_EQ(zyl::input::ChooseMenuItem(CommandField(panel), 1), zyl::kOk);
    ASSERT_EQ(zyl::input::Click(Find<zyl::Button>(panel, "send")), zyl::kOk);
    ASSERT_TRUE(Sync(panel));

    const std::vector<Message> received = target->Received();
    ASSERT_EQ(received.size(), 1u);
    const Message& got = received[0];
    Message expected(zyl::kSetProperty);
    ASSERT_EQ(zyl::kOk, expected.AddSpecifier("Title"));
    ASSERT_EQ(zyl::kOk, expected.AddSpecifier("Window", 0));
    EXPECT_EQ(got.what, zyl::kSetProperty);
    const std::vector<std::pair<uint32_t, std::string>> want = {{zyl::kDirectSpecifier, "Title"},
                                                                {zyl::kIndexSpecifier, "Window"}};
    EXPECT_EQ(Specifiers(got), want);
    EXPECT_EQ(TranscriptOf(panel), SentPart(expected) + ReplyPart(AnswerTarget::Answer()));

    // The screen shows the same text.
    zyl::HeadlessDisplay::Picture picture;
    ASSERT_TRUE(Screen()->GetPicture(panel->Token(), &picture));
    bool found = false;
    for (const auto& [token, state] : picture.views) {
        if (state.name == "textview") {
            found = true;
            EXPECT_EQ(state.text, SentPart(expected) + ReplyPart(AnswerTarget::Answer()));
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(PanelTest, FailedSendLeavesOnlyTheSentPart)
{
    // An empty messenger, and one whose looper has gone.
    zyl::Messenger gone;
    {
        RunningTarget target;
        gone = target.GetMessenger();
    }
    for (const zyl::Messenger& messenger : {zyl::Messenger(), gone}) {
        SendPanel* panel = Open(messenger);
        SendView* view = ContentOf(panel);
        view->AddSpecView();
        view->Rows()[0]->PropertyField()->SetText("Name");

        std::fflush(stdout);
        ::testing::internal::CaptureStdout();
        view->DoSendMessage();
        std::fflush(stdout);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "a failed send prints nothing";

        Message expected(zyl::kGetProperty);
        ASSERT_EQ(zyl::kOk, expected.AddSpecifier("Name"));
        EXPECT_EQ(view->Transcript()->Text(), SentPart(expected));
    }
}

TEST_F(PanelTest, TwoSendsLeaveOnlyTheSecondExchange)
{
    RunningTarget target;
    SendPanel* panel = Open(target.GetMessenger());
    SendView* view = ContentOf(panel);
    view->AddSpecView();
    view->Rows()[0]->PropertyField()->SetText("First");
    view->DoSendMessage();
    view->Rows()[0]->PropertyField()->SetText("Second");
    view->CommandMenu()->ItemAt(4)->SetMarked(true);
    view->DoSendMessage();

    Message second(zyl::kCountProperties);
    ASSERT_EQ(zyl::kOk, second.AddSpecifier("Second"));
    EXPECT_EQ(view->Transcript()->Text(), SentPart(second) + ReplyPart(AnswerTarget::Answer()));
    EXPECT_EQ(target->Received().size(), 2u);
}

TEST_F(PanelTest, FailedSendAfterASuccessfulOneClearsTheOldExchange)
{
    auto target = std::make_unique<RunningTarget>();
    SendPanel* panel = Open(target->GetMessenger());
    SendView* view = ContentOf(panel);
    view->DoSendMessage();
    ASSERT_EQ(view->Transcript()->Text(),
              SentPart(Message(zyl::kGetProperty)) + ReplyPart(AnswerTarget::Answer()));

    target.reset();  // the target goes: the next send fails
    view->CommandMenu()->ItemAt(6)->SetMarked(true);
    view->DoSendMessage();
    EXPECT_EQ(view->Transcript()->Text(), SentPart(Message(zyl::kGetSupportedSuites)));
}

// The rows below a bad one alone would aim the message at another object: nothing is sent,
// the line stays on standard output and the transcript says in one line what happened.
TEST_F(PanelTest, BadRowSendsNothing)
{
    RunningTarget target;
    SendPanel* panel = Open(target.GetMessenger());
    SendView* view = ContentOf(panel);
    for (int i = 0; i < 3; ++i)
        view->AddSpecView();
    view->Rows()[0]->PropertyField()->SetText("Window");
    view->Rows()[1]->PropertyField()->SetText("View");
    view->Rows()[1]->KindField()->Menu()->ItemAt(6)->SetMarked(true);  // ID
    view->Rows()[1]->ValueField()->SetText("12");
    view->Rows()[2]->PropertyField()->SetText("Name");
    view->DoSendMessage();
    ASSERT_EQ(target->Received().size(), 1u);
    EXPECT_EQ(Specifiers(target->Received()[0]).size(), 3u);

    // The transcript of that exchange is replaced by the line.
    view->Rows()[1]->ValueField()->SetText("12z");
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    view->DoSendMessage();
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "can't build msg: 12z is not a valid ID specifier!\n");
    EXPECT_EQ(std::string(view->Transcript()->Text()),
              "Message not sent: 12z is not a valid ID specifier!\n");
    EXPECT_EQ(target->Received().size(), 1u);
}

TEST_F(PanelTest, WindowWaitingForAReplyLeavesTheOthersResponsive)
{
    RunningTarget slow;
    RunningTarget quick;
    SendPanel* waiting = Open(slow.GetMessenger());
    SendPanel* other = Open(quick.GetMessenger());
    waiting->Show();
    other->Show();

    // The slow target holds the request: the waiting window blocks in its send.
    slow->Hold();
    ASSERT_EQ(zyl::input::Click(Find<zyl::Button>(waiting, "send")), zyl::kOk);
    ASSERT_TRUE(slow->WaitForCount(1, kStepLimit)) << "the send never reached the target";

    // Meanwhile the other window adds a row, sends and shows its exchange.
    ASSERT_EQ(zyl::input::Click(Find<zyl::Button>(other, "add")), zyl::kOk);
    // The row is added in the window's thread; its views are looked through once it is there.
    ASSERT_TRUE(Sync(other));
    ASSERT_EQ(zyl::input::Click(Find<zyl::Button>(other, "send")), zyl::kOk);
    ASSERT_TRUE(Sync(other));
    Message expected(zyl::kGetProperty);
    ASSERT_EQ(zyl::kOk, expected.AddSpecifier(""));
    EXPECT_EQ(TranscriptOf(other), SentPart(expected) + ReplyPart(AnswerTarget::Answer()));
    EXPECT_EQ(quick->Received().size(), 1u);

    // The waiting window shows the sent part while it waits.
    zyl::HeadlessDisplay::Picture picture;
    ASSERT_TRUE(Screen()->GetPicture(waiting->Token(), &picture));
    for (const auto& [token, state] : picture.views) {
        if (state.name == "textview") {
            EXPECT_EQ(state.text, SentPart(Message(zyl::kGetProperty)));
        }
    }

    slow->Release();
    ASSERT_TRUE(Sync(waiting));
    EXPECT_EQ(TranscriptOf(waiting),
              SentPart(Message(zyl::kGetProperty)) + ReplyPart(AnswerTarget::Answer()));
}

TEST_F(PanelTest, ClosingOneWindowLeavesTheOtherWorking)
{
    RunningTarget target;
    SendPanel* closing = Open(target.GetMessenger());
    SendPanel* staying = Open(target.GetMessenger());
    closing->Show();
    staying->Show();
    ASSERT_TRUE(Sync(closing));
    ASSERT_TRUE(Sync(staying));
    const int threadsWithBoth = zyl::test::CountThreads();
    ASSERT_EQ(fApp->CountWindows(), 2);

    ASSERT_EQ(zyl::input::CloseWindow(closing), zyl::kOk);
    ASSERT_TRUE(WaitUntil([&] { return fApp->CountWindows() == 1; }, kStepLimit));
    EXPECT_EQ(fApp->WindowAt(0), staying);
    // The closed window's thread ends; nothing of it is left running.
    EXPECT_TRUE(
        WaitUntil([&] { return zyl::test::CountThreads() == threadsWithBoth - 1; }, kStepLimit))
        << zyl::test::CountThreads() << " threads, " << threadsWithBoth << " with both windows";

    ASSERT_EQ(zyl::input::Click(Find<zyl::Button>(staying, "send")), zyl::kOk);
    ASSERT_TRUE(Sync(staying));
    EXPECT_EQ(TranscriptOf(staying),
              SentPart(Message(zyl::kGetProperty)) + ReplyPart(AnswerTarget::Answer()));
}

}  // namespace
}  // namespace sendpanel_test
