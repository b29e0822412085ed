// A reply's texts escaped for a terminal, at every depth, the rest of it unchanged.
#include <string>

#include <gtest/gtest.h>

#include "TerminalMessage.h"
#include "messaging/Message.h"
#include "messaging/PropertyInfo.h"
#include "support/Rect.h"

namespace {

using namespace zyl::vantrel;

using zyl::Message;

// Puts control characters in a string value, a field name, a nested message and a flattened
// property list, then reads the escaped copy back field by field.
TEST(TerminalMessage, EveryTextIsEscapedAndEveryOtherValueKept)
{
    Message inner(zyl::FourCC("INNR"));
    ASSERT_EQ(inner.AddString("deep", "a\nb"), zyl::kOk);
    zyl::PropertyEntry entry;
    entry.name = "Prop\nerty";
    entry.usage = "use\tit";
    entry.commands[0] = zyl::kGetProperty;
    std::string info;
    // The list travels as flattened bytes under its own type. Its texts cannot be patched in
    // place, since escaping turns one byte into four characters.
    zyl::PropertyInfo({entry}).Flatten(&info);

    Message reply(zyl::kReply);
    // Two values under one name check that escaping reaches past index 0 and keeps their order.
    ASSERT_EQ(reply.AddString("result", "one\ntwo"), zyl::kOk);
    ASSERT_EQ(reply.AddString("result", "\x1b[2J"), zyl::kOk);
    ASSERT_EQ(reply.AddString("field\nname", "x"), zyl::kOk);
    ASSERT_EQ(reply.AddInt32("error", 7), zyl::kOk);
    ASSERT_EQ(reply.AddRect("frame", zyl::Rect(1, 2, 3, 4)), zyl::kOk);
    ASSERT_EQ(reply.AddMessage("nested", inner), zyl::kOk);
    ASSERT_EQ(reply.AddData("info", zyl::kPropertyInfoType, info.data(), info.size()), zyl::kOk);

    const Message shown = EscapeMessageForTerminal(reply);
    EXPECT_EQ(shown.what, zyl::kReply);
    std::string text;
    ASSERT_EQ(shown.FindString("result", 0, &text), zyl::kOk);
    // A line feed is escaped here, whereas EscapeForTerminal leaves it alone.
    EXPECT_EQ(text, "one\\x0atwo");
    ASSERT_EQ(shown.FindString("result", 1, &text), zyl::kOk);
    EXPECT_EQ(text, "\\x1b[2J");
    // Field names are escaped too, so this field has to be looked up by its escaped name.
    EXPECT_TRUE(shown.HasField("field\\x0aname"));
    int32_t error = 0;
    ASSERT_EQ(shown.FindInt32("error", &error), zyl::kOk);
    EXPECT_EQ(error, 7);
    zyl::Rect frame;
    ASSERT_EQ(shown.FindRect("frame", &frame), zyl::kOk);
    EXPECT_EQ(frame, zyl::Rect(1, 2, 3, 4));
    Message nested;
    ASSERT_EQ(shown.FindMessage("nested", &nested), zyl::kOk);
    EXPECT_EQ(nested.what, zyl::FourCC("INNR"));
    ASSERT_EQ(nested.FindString("deep", &text), zyl::kOk);
    EXPECT_EQ(text, "a\\x0ab");

    const void* data = nullptr;
    ssize_t size = 0;
    ASSERT_EQ(shown.FindData("info", zyl::kPropertyInfoType, 0, &data, &size), zyl::kOk);
    zyl::PropertyInfo read;
    // The rebuilt bytes must still unflatten, and the command code among the texts must survive.
    ASSERT_EQ(read.Unflatten(zyl::kPropertyInfoType, data, size_t(size)), zyl::kOk);
    ASSERT_EQ(read.CountProperties(), 1);
    EXPECT_EQ(read.Properties()[0].name, "Prop\\x0aerty");
    EXPECT_EQ(read.Properties()[0].usage, "use\\x09it");
    EXPECT_EQ(read.Properties()[0].commands[0], zyl::kGetProperty);
}

}  // namespace
