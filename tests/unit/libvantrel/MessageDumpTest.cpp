// The message dump: the worked examples byte for byte, the what-code forms, the field
// renderings and separators, property-info values and their two failure lines, nesting at the
// platform's cap, and concurrent use from several threads.
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "PropDump.h"
#include "messaging/Codes.h"
#include "messaging/Message.h"
#include "messaging/PropertyInfo.h"

namespace {

using namespace zyl::vantrel;

using zyl::Message;

// A specifier record as the messaging services build it.
Message Record(uint32_t kind, const char* property)
{
    // The kind becomes the what code of the record. Index, range, name or ID fields are left to
    // the caller, since most tests here need just the property.
    Message m(kind);
    EXPECT_EQ(zyl::kOk, m.AddString("property", property));
    return m;
}

std::string Tabs(int n)
{
    // n must not be negative: the cast would turn it into a huge length and the string constructor
    // would throw.
    return std::string(size_t(n), '\t');
}

// Runs `dump` with standard output captured; returns what it printed.
template <typename F>
std::string CapturedStdout(F&& dump)
{
    // Captures can't be nested, so the callable must not start one itself. It passes its own
    // result out through a variable it captured by reference.
    testing::internal::CaptureStdout();
    dump();
    return testing::internal::GetCapturedStdout();
}

TEST(MessageDump, WorkedExampleOneSpecifier)
{
    Message msg(zyl::kGetProperty);
    ASSERT_EQ(msg.AddMessage("specifiers", Record(1, "Frame")), zyl::kOk);
    // The arguments after the message are the flags and the depth. Flag 2 asks for command names,
    // yet the record is shown as a specifier kind because of the field it is in. A single value
    // follows "specifiers = " directly, without a numbered list.
    EXPECT_EQ(DumpMessage(msg, 2, 0), "message what = ZYL_GET_PROPERTY {\n"
                                      "\tspecifiers = message what = ZYL_DIRECT_SPECIFIER {\n"
                                      "\t\tproperty = \"Frame\"\n"
                                      "\t}\n"
                                      "}");
}

TEST(MessageDump, WorkedExampleTwoSpecifiers)
{
    Message msg(zyl::kGetProperty);
    Message index(2);
    ASSERT_EQ(zyl::kOk, index.AddString("property", "Window"));
    ASSERT_EQ(zyl::kOk, index.AddInt32("index", 0));
    ASSERT_EQ(msg.AddMessage("specifiers", Record(1, "Title")), zyl::kOk);
    ASSERT_EQ(msg.AddMessage("specifiers", index), zyl::kOk);
    // With two values the field becomes a numbered list. The labels stand at the field's own
    // indent, while each record's contents go two levels deeper. Fields are separated by a comma,
    // a blank and a newline, but list values by a comma and a newline, so the trailing blanks
    // matter.
    EXPECT_EQ(DumpMessage(msg, 2, 0), "message what = ZYL_GET_PROPERTY {\n"
                                      "\tspecifiers = {\n"
                                      "\t[0]:\tmessage what = ZYL_DIRECT_SPECIFIER {\n"
                                      "\t\t\tproperty = \"Title\"\n"
                                      "\t\t},\n"
                                      "\t[1]:\tmessage what = ZYL_INDEX_SPECIFIER {\n"
                                      "\t\t\tproperty = \"Window\", \n"
                                      "\t\t\tindex = 0L\n"
                                      "\t\t}\n"
                                      "\t}\n"
                                      "}");
}

// The same two specifiers, added the way the composer adds them.
TEST(MessageDump, SpecifiersAddedThroughTheMessagingServicesDumpAlike)
{
    Message msg(zyl::kGetProperty);
    ASSERT_EQ(msg.AddSpecifier("Title"), zyl::kOk);
    // The integer argument makes this an index record, while the call with a name alone makes a
    // direct one.
    ASSERT_EQ(msg.AddSpecifier("Window", int32_t(0)), zyl::kOk);
    std::string text = DumpMessage(msg, 2, 0);
    // Only the start of each record is compared, so this test does not fix how the services store
    // the index.
    EXPECT_NE(
        text.find("\t[0]:\tmessage what = ZYL_DIRECT_SPECIFIER {\n\t\t\tproperty = \"Title\"\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("\t[1]:\tmessage what = ZYL_INDEX_SPECIFIER {\n"), std::string::npos)
        << text;
}

TEST(MessageDump, WhatCodeForms)
{
    struct Case {
        uint32_t what;
        uint32_t flags;
        const char* firstLine;
    };
    // Bit 0 selects specifier names and bit 1 command names; with neither set the code is shown
    // raw. When both are set bit 0 decides alone, so kGetProperty with flags 3 does not fall back
    // to its command name. 0xfffffffc has both bits clear and 0xfffffffe has only bit 1 of the
    // two, and 7 is no command, so both rows end in the raw form.
    const Case cases[] = {
        {0, 0, "message what = 0000000000 ('') {"},
        {1, 0, "message what = 0x00000001 ('') {"},
        {zyl::kGetProperty, 0, "message what = 0x50474554 ('PGET') {"},
        {zyl::kGetProperty, 2, "message what = ZYL_GET_PROPERTY {"},
        {zyl::kMessageNotUnderstood, 2, "message what = ZYL_MESSAGE_NOT_UNDERSTOOD {"},
        {0x61626364, 2, "message what = 0x61626364 ('abcd') {"},  // not a command
        {3, 2, "message what = 0x00000003 ('') {"},
        {3, 1, "message what = ZYL_REVERSE_INDEX_SPECIFIER {"},
        {3, 3, "message what = ZYL_REVERSE_INDEX_SPECIFIER {"},  // bit 0 wins
        {zyl::kGetProperty, 3, "message what = 0x50474554 ('PGET') {"},
        {zyl::kGetProperty, 4, "message what = 0x50474554 ('PGET') {"},  // higher bits mean nothing
        {7, 0xfffffffc, "message what = 0x00000007 ('') {"},
        {7, 0xfffffffe, "message what = 0x00000007 ('') {"},  // bit 1: a command code
    };
    for (const Case& c : cases) {
        // A message without fields renders as two lines.
        EXPECT_EQ(DumpMessage(Message(c.what), c.flags, 0), std::string(c.firstLine) + "\n}")
            << std::hex << c.what << " flags " << c.flags;
    }
}

TEST(MessageDump, DepthIndentsEveryLineButTheFirst)
{
    Message msg(zyl::kReply);
    ASSERT_EQ(zyl::kOk, msg.AddInt32("a", 1));
    ASSERT_EQ(zyl::kOk, msg.AddInt32("b", 2));
    // At depth 2 the fields get three tabs and the closing brace two. The first line gets none
    // because a nested message is written straight after its field's name and equals sign.
    EXPECT_EQ(DumpMessage(msg, 2, 2),
              "message what = ZYL_REPLY {\n\t\t\ta = 1L, \n\t\t\tb = 2L\n\t\t}");
    // A negative depth counts as 0.
    EXPECT_EQ(DumpMessage(msg, 2, -3), DumpMessage(msg, 2, 0));
    EXPECT_EQ(DumpMessage(Message(5), 0, -1), "message what = 0x00000005 ('') {\n}");
}

TEST(MessageDump, IntegersAndErrorTexts)
{
    // An int32 becomes an error text only if its field is named exactly "error". Other case, a
    // plural or a trailing blank leaves it a plain number with an L behind it.
    Message msg(zyl::kReply);
    ASSERT_EQ(zyl::kOk, msg.AddInt32("result", -1));
    ASSERT_EQ(zyl::kOk, msg.AddInt32("error", EPERM));
    ASSERT_EQ(zyl::kOk, msg.AddInt32("Error", 5));
    ASSERT_EQ(zyl::kOk, msg.AddInt32("errors", 6));
    ASSERT_EQ(zyl::kOk, msg.AddInt32("error ", 7));
    ASSERT_EQ(zyl::kOk, msg.AddInt32("big", INT32_MIN));
    EXPECT_EQ(DumpMessage(msg, 2, 0), "message what = ZYL_REPLY {\n"
                                      "\tresult = -1L, \n"
                                      "\terror = " +
                                          std::string(std::strerror(EPERM)) +
                                          ", \n"
                                          "\tError = 5L, \n"
                                          "\terrors = 6L, \n"
                                          "\terror  = 7L, \n"
                                          "\tbig = -2147483648L\n"
                                          "}");
}

TEST(MessageDump, ErrorTextOfPlatformCodesErrnoValuesAndUnknownCodes)
{
    // A platform status by its short name; anything else as the C library says.
    const struct {
        int32_t value;
        // A std::string and not a pointer, because strerror may reuse its buffer on a later call
        // and would then change the text of earlier rows.
        std::string text;
    } cases[] = {
        {zyl::kErrBadScriptSyntax, "Bad script syntax"},
        {zyl::kErrBadIndex, "Bad index"},
        {zyl::kErrBadValue, "Bad value"},
        {zyl::kErrNameNotFound, "Name not found"},
        {zyl::kErrNotAllowed, "Not allowed"},
        {zyl::kErrTimedOut, "Timed out"},
        {zyl::kErrTooLarge, "Too large"},
        {zyl::kErrBadData, "Bad data"},
        {0, std::strerror(0)},
        {EPERM, std::strerror(EPERM)},
        {ENOENT, std::strerror(ENOENT)},
        {ETIMEDOUT, std::strerror(ETIMEDOUT)},
        {-1, std::strerror(-1)},
        {100000, std::strerror(100000)},
        {int32_t(0x80000012u), std::strerror(int(0x80000012u))},  // past the platform's codes
    };
    for (const auto& c : cases) {
        // Adds the value to each failure message, which would otherwise show two texts without the
        // code they came from.
        SCOPED_TRACE(c.value);
        Message msg;
        ASSERT_EQ(zyl::kOk, msg.AddInt32("error", c.value));
        // The arguments after the type are the value's index, the flags and the depth. A field
        // dump gives the bare value, without the name or a separator.
        EXPECT_EQ(DumpMessageField(msg, "error", zyl::kInt32Type, 0, 0, 0), c.text);
    }
}

TEST(MessageDump, TheErrorLineOfANotUnderstoodReplyNamesTheStatus)
{
    Message reply(zyl::kMessageNotUnderstood);
    ASSERT_EQ(zyl::kOk, reply.AddInt32("error", zyl::kErrBadScriptSyntax));
    ASSERT_EQ(zyl::kOk, reply.AddString(
                            "message", "property \"Foo\" is not supported by the window \"Main\""));
    // The quotes inside the message text are not escaped, so the line has quotes within quotes.
    // The dump is meant for reading and can't be parsed back reliably.
    EXPECT_EQ(DumpMessage(reply, 2, 0),
              "message what = ZYL_MESSAGE_NOT_UNDERSTOOD {\n"
              "\terror = Bad script syntax, \n"
              "\tmessage = \"property \"Foo\" is not supported by the window \"Main\"\"\n"
              "}");
}

TEST(MessageDump, AnErrorFieldOfAnotherTypeFollowsTheOrdinaryRules)
{
    Message msg;
    ASSERT_EQ(zyl::kOk, msg.AddString("error", "broken"));
    // The name "error" is not enough: a string under it keeps its quotes and is not looked up as a
    // status.
    EXPECT_EQ(DumpMessageField(msg, "error", zyl::kStringType, 0, 0, 0), "\"broken\"");
}

TEST(MessageDump, TextIsCopiedUnchanged)
{
    Message msg;
    ASSERT_EQ(zyl::kOk, msg.AddString("result", "a \"quoted\"\nline\tand tab"));
    ASSERT_EQ(zyl::kOk, msg.AddString("empty", ""));
    // The newline inside the value is copied without any indent after it, so the rest of the text
    // starts at column 0 whatever the depth.
    EXPECT_EQ(DumpMessage(msg, 0, 0), "message what = 0000000000 ('') {\n"
                                      "\tresult = \"a \"quoted\"\nline\tand tab\", \n"
                                      "\tempty = \"\"\n"
                                      "}");
}

TEST(MessageDump, OtherTypesShowOnlyTheirTypeCode)
{
    Message msg;
    const char bytes[] = {1, 2, 3};
    ASSERT_EQ(zyl::kOk, msg.AddData("raw", zyl::FourCC("abcd"), bytes, sizeof bytes));
    ASSERT_EQ(zyl::kOk, msg.AddBool("flag", true));
    ASSERT_EQ(zyl::kOk, msg.AddRect("frame", zyl::Rect(1, 2, 3, 4)));
    // The top byte of this type code is zero, so no characters are shown, just as in the fallback
    // text of a what code.
    ASSERT_EQ(zyl::kOk, msg.AddData("low", 0x00414243, bytes, sizeof bytes));
    EXPECT_EQ(DumpMessage(msg, 0, 0), "message what = 0000000000 ('') {\n"
                                      "\traw = data ('abcd'), \n"
                                      "\tflag = data ('BOOL'), \n"
                                      "\tframe = data ('RECT'), \n"
                                      "\tlow = data ('')\n"
                                      "}");
}

TEST(MessageDump, SeveralValuesAndTheirSeparators)
{
    Message msg(zyl::kReply);
    ASSERT_EQ(zyl::kOk, msg.AddInt32("count", 1));
    ASSERT_EQ(zyl::kOk, msg.AddString("names", "a"));
    ASSERT_EQ(zyl::kOk, msg.AddString("names", "b"));
    ASSERT_EQ(zyl::kOk, msg.AddString("names", "c"));
    ASSERT_EQ(zyl::kOk, msg.AddInt32("last", 9));
    ASSERT_EQ(zyl::kOk, msg.AddInt32("last", 10));
    // The separator after a list follows its closing brace, as after "names" here, and the last
    // value and the last field have none. A name with one value, like "count", gets no list at
    // all.
    EXPECT_EQ(DumpMessage(msg, 2, 0), "message what = ZYL_REPLY {\n"
                                      "\tcount = 1L, \n"
                                      "\tnames = {\n"
                                      "\t[0]:\t\"a\",\n"
                                      "\t[1]:\t\"b\",\n"
                                      "\t[2]:\t\"c\"\n"
                                      "\t}, \n"
                                      "\tlast = {\n"
                                      "\t[0]:\t9L,\n"
                                      "\t[1]:\t10L\n"
                                      "\t}\n"
                                      "}");
}

TEST(MessageDump, OnlyAFieldNamedSpecifiersShowsSpecifierKinds)
{
    Message msg;
    ASSERT_EQ(zyl::kOk, msg.AddMessage("specifiers", Record(6, "View")));
    ASSERT_EQ(zyl::kOk, msg.AddMessage("Specifiers", Record(6, "View")));
    ASSERT_EQ(zyl::kOk, msg.AddMessage("result", Record(6, "View")));
    // The flags are 0, so the kind name can come only from the field's name, and the match is
    // case-sensitive. The same record under "Specifiers" or "result" shows its raw code 6.
    EXPECT_EQ(DumpMessage(msg, 0, 0), "message what = 0000000000 ('') {\n"
                                      "\tspecifiers = message what = ZYL_NAME_SPECIFIER {\n"
                                      "\t\tproperty = \"View\"\n"
                                      "\t}, \n"
                                      "\tSpecifiers = message what = 0x00000006 ('') {\n"
                                      "\t\tproperty = \"View\"\n"
                                      "\t}, \n"
                                      "\tresult = message what = 0x00000006 ('') {\n"
                                      "\t\tproperty = \"View\"\n"
                                      "\t}\n"
                                      "}");
}

TEST(MessageDump, NestedMessagesInheritTheFieldFlags)
{
    // A specifier record holding a message of its own: the inner one keeps bit 0.
    Message inner(2);
    Message record(1);
    ASSERT_EQ(zyl::kOk, record.AddMessage("nested", inner));
    Message msg(zyl::kSetProperty);
    ASSERT_EQ(zyl::kOk, msg.AddMessage("specifiers", record));
    // The outer record sits in "specifiers" and gets its kind name even with flags 0. The message
    // inside it sits in a field called "nested", and its code 2 is expected in the raw form.
    EXPECT_EQ(DumpMessageField(msg, "specifiers", zyl::kMessageType, 0, 0, 0),
              "message what = ZYL_DIRECT_SPECIFIER {\n"
              "\tnested = message what = 0x00000002 ('') {\n"
              "\t}\n"
              "}");
    // Flags given to DumpMessageField reach the nested what code.
    Message plain;
    ASSERT_EQ(zyl::kOk, plain.AddMessage("m", Message(zyl::kReply)));
    EXPECT_EQ(DumpMessageField(plain, "m", zyl::kMessageType, 0, 2, 0),
              "message what = ZYL_REPLY {\n}");
}

TEST(MessageDump, SeveralNestedMessagesIndentByTwoLevels)
{
    Message a(0x41424344);
    ASSERT_EQ(zyl::kOk, a.AddInt32("x", 1));
    Message msg(zyl::kReply);
    ASSERT_EQ(zyl::kOk, msg.AddMessage("list", a));
    ASSERT_EQ(zyl::kOk, msg.AddMessage("list", Message(0)));
    // At depth 1 the field and its labels have two tabs. Each listed message is dumped at depth 3,
    // so its closing brace has three tabs and its field x has four.
    EXPECT_EQ(DumpMessage(msg, 2, 1), "message what = ZYL_REPLY {\n"
                                      "\t\tlist = {\n"
                                      "\t\t[0]:\tmessage what = 0x41424344 ('ABCD') {\n"
                                      "\t\t\t\tx = 1L\n"
                                      "\t\t\t},\n"
                                      "\t\t[1]:\tmessage what = 0000000000 ('') {\n"
                                      "\t\t\t}\n"
                                      "\t\t}\n"
                                      "\t}");
}

TEST(MessageDump, NeverEndsWithANewline)
{
    Message msg(zyl::kReply);
    // The value itself ends in a newline, but the closing quote and the message's brace still
    // follow it.
    ASSERT_EQ(zyl::kOk, msg.AddString("result", "line\n"));
    for (uint32_t flags : {0u, 1u, 2u}) {
        std::string text = DumpMessage(msg, flags, 0);
        // back() on an empty string is undefined, so an empty dump has to stop the test here.
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '}');
    }
}

zyl::PropertyInfo TitleInfo()
{
    zyl::PropertyEntry e;
    e.name = "Title";
    e.commands[0] = zyl::kGetProperty;
    // Two of the command slots and one specifier slot are filled. The dump expected further down
    // lists just these and leaves out the unused slots.
    e.commands[1] = zyl::kSetProperty;
    e.specifiers[0] = zyl::kDirectSpecifier;
    return zyl::PropertyInfo({e});
}

Message SuitesReply()
{
    std::string flat;
    TitleInfo().Flatten(&flat);
    Message reply(zyl::kReply);
    EXPECT_EQ(zyl::kOk, reply.AddString("suites", "suite/vnd.Zyl-window"));
    // The type code is what makes the dump decode these bytes as a property info; under another
    // code they would show as data with that code.
    EXPECT_EQ(zyl::kOk, reply.AddData("info", zyl::kPropertyInfoType, flat.data(), flat.size()));
    return reply;
}

TEST(MessageDump, PropertyInfoValueAtTheFieldDepth)
{
    std::string text;
    std::string printed = CapturedStdout([&] { text = DumpMessage(SuitesReply(), 2, 0); });
    // Decoding problems are reported on standard output and not in the text, so a good value must
    // print nothing.
    EXPECT_EQ(printed, "");
    EXPECT_EQ(text, "message what = ZYL_REPLY {\n"
                    "\tsuites = \"suite/vnd.Zyl-window\", \n"
                    "\tinfo = prop_info = {\n"
                    "\t\tproperties = {\n"
                    "\t\t[0]:\tproperty = {\n"
                    "\t\t\t\tname = \"Title\",\n"
                    "\t\t\t\tcommands = {\n"
                    "\t\t\t\t\tZYL_GET_PROPERTY,\n"
                    "\t\t\t\t\tZYL_SET_PROPERTY\n"
                    "\t\t\t\t},\n"
                    "\t\t\t\tspecifiers = {\n"
                    "\t\t\t\t\tZYL_DIRECT_SPECIFIER\n"
                    "\t\t\t\t},\n"
                    "\t\t\t\tusage = \"\"\n"
                    "\t\t\t\textra data = 0000000000\n"
                    "\t\t\t}\n"
                    "\t\t},\n"
                    "\t\tvalues = 0\n"
                    "\t}\n"
                    "}");
    // The embedded value must be the same text DumpPropInfo gives for depth 1, the depth of the
    // field. If it were not contained, find would return npos, while "prop_info" is known to be
    // present from the comparison above.
    EXPECT_EQ(text.find(DumpPropInfo(TitleInfo(), 1)), text.find("prop_info"));
}

TEST(MessageDump, GarbagePropertyInfoIsReportedAndRendersEmpty)
{
    const char garbage[] = "definitely not a property info";
    Message reply(zyl::kReply);
    ASSERT_EQ(zyl::kOk, reply.AddData("info", zyl::kPropertyInfoType, garbage, sizeof garbage));
    // A second value cut to three bytes, so the field becomes a list and each value is tried by
    // itself.
    ASSERT_EQ(zyl::kOk, reply.AddData("info", zyl::kPropertyInfoType, garbage, 3));
    ASSERT_EQ(zyl::kOk, reply.AddInt32("after", 1));
    std::string text;
    std::string printed = CapturedStdout([&] { text = DumpMessage(reply, 2, 0); });
    // One line for each value that fails. The failures don't stop the dump: both labels stay with
    // nothing behind them, and "after" is still rendered.
    EXPECT_EQ(printed, "Couldn't decode prop info!\nCouldn't decode prop info!\n");
    EXPECT_EQ(text, "message what = ZYL_REPLY {\n"
                    "\tinfo = {\n"
                    "\t[0]:\t,\n"
                    "\t[1]:\t\n"
                    "\t}, \n"
                    "\tafter = 1L\n"
                    "}");
}

TEST(MessageDump, EmptyPropertyInfoBytesCannotBeDecoded)
{
    Message reply(zyl::kReply);
    // The value exists but has no bytes. It therefore counts as undecodable, which is a different
    // line from the one for a value that can't be found.
    ASSERT_EQ(zyl::kOk, reply.AddData("info", zyl::kPropertyInfoType, "", 0));
    std::string text;
    std::string printed = CapturedStdout([&] { text = DumpMessage(reply, 2, 0); });
    EXPECT_EQ(printed, "Couldn't decode prop info!\n");
    EXPECT_EQ(text, "message what = ZYL_REPLY {\n\tinfo = \n}");
}

TEST(MessageDump, MissingPropertyInfoIsReportedAsLost)
{
    Message reply = SuitesReply();
    struct Case {
        const char* name;
        int32_t index;
    };
    // No such field, an index past its values, and a field of another type.
    for (Case c : {Case{"absent", 0}, Case{"info", 1}, Case{"info", -1}, Case{"suites", 0}}) {
        // A text that the call can't return here, so the empty result below must come from the
        // call.
        std::string text = "unchanged";
        std::string printed = CapturedStdout(
            [&] { text = DumpMessageField(reply, c.name, zyl::kPropertyInfoType, c.index, 0, 0); });
        EXPECT_EQ(printed, "Lost the prop info data!\n") << c.name << " " << c.index;
        EXPECT_EQ(text, "") << c.name;
    }
}

// A message from another process nests at most Message::kMaxNesting levels deep; the dump
// walks such a message to the bottom.
Message Nested(int levels)
{
    Message m{uint32_t(levels)};
    EXPECT_EQ(zyl::kOk, m.AddInt32("level", levels));
    // Built from the inside out: Nested(3) starts with message 3, wraps it in 2 and then in 1. The
    // loop does not run for one level. Each message carries its level both as what code and as a
    // field, so a misplaced one shows up in the dump.
    for (int level = levels - 1; level >= 1; --level) {
        Message outer{uint32_t(level)};
        EXPECT_EQ(zyl::kOk, outer.AddInt32("level", level));
        EXPECT_EQ(zyl::kOk, outer.AddMessage("inner", m));
        m = std::move(outer);
    }
    return m;
}

// Independent rendering of Nested(levels): level k (from 1) is the only value of "inner" at
// depth k - 1.
std::string ExpectedNested(int levels)
{
    // Opening lines are appended to head while closing braces are put in front of tail, so the
    // deepest brace comes first. For two levels tail is "}" after the first turn and then a tab,
    // "}", a newline and "}".
    std::string head, tail;
    for (int k = 1; k <= levels; ++k) {
        char what[16];
        std::snprintf(what, sizeof what, "0x%08x", unsigned(k));
        head += std::string("message what = ") + what + " ('') {\n";
        // The deepest message has no "inner" field, so its "level" is the last field and takes no
        // separator.
        head += Tabs(k) + "level = " + std::to_string(k) + "L" + (k < levels ? ", " : "") + "\n";
        if (k < levels)
            head += Tabs(k) + "inner = ";
        tail = Tabs(k - 1) + "}" + (k > 1 ? "\n" : "") + tail;
    }
    return head + tail;
}

TEST(MessageDump, NestingAtThePlatformCap)
{
    // Count the levels that a flattened message may have and still be read back.
    int accepted = 0;
    // The loop runs two levels past the cap on purpose. If deeper messages were accepted, accepted
    // would end above kMaxNesting and the ASSERT below would fail; stopping at the cap would hide
    // that.
    for (int levels = 1; levels <= Message::kMaxNesting + 2; ++levels) {
        std::string flat;
        Nested(levels).Flatten(&flat);
        Message back;
        if (back.Unflatten(flat.data(), flat.size()) != zyl::kOk)
            break;
        accepted = levels;
    }
    ASSERT_EQ(accepted, Message::kMaxNesting);

    std::string flat;
    Nested(accepted).Flatten(&flat);
    Message atCap;
    ASSERT_EQ(atCap.Unflatten(flat.data(), flat.size()), zyl::kOk);
    std::string text = DumpMessage(atCap, 0, 0);
    EXPECT_EQ(text, ExpectedNested(accepted));
    // The deepest field line stands at as many tabs as there are levels.
    EXPECT_NE(text.find("\n" + Tabs(accepted) + "level = " + std::to_string(accepted) + "L\n"),
              std::string::npos);

    // One level more is refused when it comes in, so it never reaches the dump.
    flat.clear();
    Nested(accepted + 1).Flatten(&flat);
    Message tooDeep;
    EXPECT_NE(tooDeep.Unflatten(flat.data(), flat.size()), zyl::kOk);
}

TEST(MessageDump, ThreadsDumpAtOnce)
{
    Message msg = SuitesReply();
    ASSERT_EQ(zyl::kOk, msg.AddInt32("error", ENOENT));
    ASSERT_EQ(zyl::kOk, msg.AddInt32("error2", EACCES));
    // This makes "error" a list, so one dump of msg needs the texts of two statuses.
    ASSERT_EQ(zyl::kOk, msg.AddInt32("error", -1));  // a second value, unknown to the C library
    Message other(zyl::kMessageNotUnderstood);
    ASSERT_EQ(zyl::kOk, other.AddInt32("error", EACCES));
    // Values the C library does not know get their text from a buffer of the thread.
    Message unknown(zyl::kMessageNotUnderstood);
    ASSERT_EQ(zyl::kOk, unknown.AddInt32("error", -7));
    Message platform(zyl::kMessageNotUnderstood);
    ASSERT_EQ(zyl::kOk, platform.AddInt32("error", zyl::kErrBadIndex));
    const Message* const messages[] = {&msg, &other, &unknown, &platform};
    std::string expected[4];
    // The expected texts are made before any thread starts, so they come from undisturbed dumps.
    for (int m = 0; m < 4; ++m)
        expected[m] = DumpMessage(*messages[m], 2, 0);
    // Checks that the reference texts hold the right error texts. Without this, the threads could
    // agree with a reference that was wrong from the start.
    ASSERT_NE(expected[0].find(std::strerror(ENOENT)), std::string::npos);
    ASSERT_NE(expected[2].find(std::strerror(-7)), std::string::npos);
    ASSERT_NE(expected[3].find("Bad index"), std::string::npos);

    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    // One counter per thread. No two threads write the same int, so no lock is needed, and the
    // counters are read only after the joins.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while threads are running. The
        // messages and expected texts are captured by reference and must outlive the threads,
        // which the joins below ensure.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // The offset makes neighbouring threads start on different messages, so different
                // error texts are requested at the same time. Threads 0 and 4 start on the same
                // one, which also covers shared reading of a single message.
                const int m = (i + t) % 4;
                if (DumpMessage(*messages[m], 2, 0) != expected[m])
                    ++mismatches[size_t(t)];
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[size_t(t)], 0) << "thread " << t;
}

}  // namespace
