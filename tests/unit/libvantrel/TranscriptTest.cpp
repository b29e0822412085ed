// The transcript text of one exchange.
#include <string>

#include <gtest/gtest.h>

#include "MessageBuilder.h"
#include "PropDump.h"
#include "Transcript.h"
#include "messaging/Codes.h"
#include "messaging/Message.h"

namespace {

using namespace zyl::vantrel;

using zyl::Message;

TEST(Transcript, SentAndReply)
{
    Message sent;
    // The row's 1 selects the direct specifier, as the dump at the end of the test shows.
    BuildScriptingMessage(&sent, zyl::kGetProperty, {{"Frame", 1, ""}});
    Message reply(zyl::kReply);
    ASSERT_EQ(zyl::kOk, reply.AddString("result", "x"));
    // Serves as the expected body for the checks below, which therefore test the heading and the
    // two closing line breaks; the last check pins the body itself.
    const std::string sentDump = DumpMessage(sent, 2, 0);
    EXPECT_EQ(SentPart(sent), "Message sent: \n" + sentDump + "\n\n");
    EXPECT_EQ(ReplyPart(reply),
              "Reply received: \nmessage what = ZYL_REPLY {\n\tresult = \"x\"\n}\n\n");
    // A null reply gives the sent part alone, with no empty reply heading.
    EXPECT_EQ(TranscriptText(sent, nullptr), "Message sent: \n" + sentDump + "\n\n");
    EXPECT_EQ(TranscriptText(sent, &reply),
              "Message sent: \n" + sentDump +
                  "\n\nReply received: \n"
                  "message what = ZYL_REPLY {\n\tresult = \"x\"\n}\n\n");
    EXPECT_EQ(sentDump, "message what = ZYL_GET_PROPERTY {\n"
                        "\tspecifiers = message what = ZYL_DIRECT_SPECIFIER {\n"
                        "\t\tproperty = \"Frame\"\n"
                        "\t}\n"
                        "}");
}

}  // namespace
