/*
 * Checks the readable text that a message gives for logs and debugging. ToString prints a header
 * line, then each field with its type, count and values, going into nested messages with deeper
 * indentation. Exact comparison pins the whole format once, and the later cases search for the
 * parts that matter to them. The last case redirects standard output to compare what PrintToStream
 * writes with ToString.
 */
#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "MessageSamples.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"

namespace zyl {
namespace {

TEST(MessageToString, ShowsWhatFieldsTypesAndValues)
{
    Message m(kGetProperty);
    ASSERT_EQ(kOk, m.AddString("name", "say \"hi\"\n"));
    ASSERT_EQ(kOk, m.AddInt32("count", -3));
    ASSERT_EQ(kOk, m.AddInt32("count", 40));
    ASSERT_EQ(kOk, m.AddBool("on", true));
    ASSERT_EQ(kOk, m.AddRect("frame", Rect(0, 0, 430.5f, 300)));
    ASSERT_EQ(kOk, m.AddMessenger("target", Messenger(1234, 5, 42)));
    // The byte 0xff is negative where char is signed, so it would print as more than two digits if
    // it were widened without care.
    const char raw[] = {0x01, 0x7f, char(0xff)};
    ASSERT_EQ(kOk, m.AddData("blob", FourCC("abcd"), raw, sizeof raw));
    Message inner(kDirectSpecifier);
    ASSERT_EQ(kOk, inner.AddString("property", "Title"));
    ASSERT_EQ(kOk, m.AddMessage("inner", inner));

    // Codes are shown as characters with the high byte first, and bytes that cannot be printed
    // become dots, as in the nested what of 1. Quotes and line breaks inside strings are escaped.
    // The messenger line leaves out its start time, here 5.
    const std::string expected = "Message 'PGET' (0x50474554) {\n"
                                 "    \"name\" 'CSTR' (0x43535452), 1 value\n"
                                 "        [0] \"say \\\"hi\\\"\\n\"\n"
                                 "    \"count\" 'LONG' (0x4c4f4e47), 2 values\n"
                                 "        [0] -3\n"
                                 "        [1] 40\n"
                                 "    \"on\" 'BOOL' (0x424f4f4c), 1 value\n"
                                 "        [0] true\n"
                                 "    \"frame\" 'RECT' (0x52454354), 1 value\n"
                                 "        [0] (0, 0, 430.5, 300)\n"
                                 "    \"target\" 'MNGR' (0x4d4e4752), 1 value\n"
                                 "        [0] (1234, 42)\n"
                                 "    \"blob\" 'abcd' (0x61626364), 1 value\n"
                                 "        [0] 3 bytes: 01 7f ff\n"
                                 "    \"inner\" 'MSGG' (0x4d534747), 1 value\n"
                                 "        [0] Message '....' (0x00000001) {\n"
                                 "            \"property\" 'CSTR' (0x43535452), 1 value\n"
                                 "                [0] \"Title\"\n"
                                 "        }\n"
                                 "}";
    EXPECT_EQ(m.ToString(), expected);
}

TEST(MessageToString, EmptyMessageAndSpecifierIndex)
{
    EXPECT_EQ(Message(0).ToString(), "Message '....' (0x00000000) {}");
    Message m(kCountProperties);
    ASSERT_EQ(kOk, m.AddSpecifier("Window"));
    const std::string text = m.ToString();
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(text.rfind("Message 'PCNT' (0x50434e54), current specifier 0 {\n", 0), 0u) << text;
    EXPECT_NE(text.find("\"specifiers\" 'MSGG'"), std::string::npos);
    EXPECT_NE(text.find("[0] \"Window\""), std::string::npos);
    // ToString ends without a line break; PrintToStream adds its own.
    EXPECT_NE(text.back(), '\n');
}

TEST(MessageToString, LongDataShowsItsSizeAndAPrefix)
{
    Message m;
    const std::string blob(100, '\x0a');
    ASSERT_EQ(kOk, m.AddData("blob", FourCC("abcd"), blob.data(), blob.size()));
    const std::string text = m.ToString();
    // Only the first 16 of the 100 bytes are listed, and the dots mark the rest.
    EXPECT_NE(text.find("[0] 100 bytes: 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a ...\n"),
              std::string::npos)
        << text;
    ASSERT_EQ(kOk, m.AddData("none", FourCC("abcd"), nullptr, 0));
    EXPECT_NE(m.ToString().find("[0] 0 bytes\n"), std::string::npos) << m.ToString();
}

TEST(MessageToString, PrintToStreamWritesTheTextAndANewline)
{
    Message m(kReply);
    ASSERT_EQ(kOk, m.AddString("result", "Vantrel"));
    std::FILE* capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    // Text already buffered for the real output must leave first, or it would end up in the
    // captured file.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_GE(dup2(fileno(capture), STDOUT_FILENO), 0);
    m.PrintToStream();
    // Flushing has to come before the descriptor is restored; otherwise the buffered text would go
    // to the real output and the capture would stay empty.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // Writing left the shared file position at the end, so reading must start over from the
    // beginning.
    std::rewind(capture);
    std::string printed;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, capture)) > 0)
        printed.append(buf, n);
    std::fclose(capture);
    EXPECT_EQ(printed, m.ToString() + "\n");
}

}  // namespace
}  // namespace zyl
