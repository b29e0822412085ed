// The rows' specifier records and error lines, and the building of a whole message from rows.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MessageBuilder.h"
#include "messaging/Codes.h"
#include "messaging/Message.h"

namespace {

using namespace zyl::vantrel;

using zyl::Message;

// Field names, types and values of a record, in order, as one text.
std::string Layout(const Message& record)
{
    // The what code leads the text, so a record of the wrong kind fails the comparison even when
    // its fields are right.
    std::string out = std::to_string(record.what) + ":";
    const char* name;
    zyl::type_code type;
    int32_t count;
    // GetInfo fails once i is past the last field name, which ends the loop. An empty record
    // therefore gives just its number and a colon.
    for (int32_t i = 0; record.GetInfo(zyl::kAnyType, i, &name, &type, &count) == zyl::kOk; ++i) {
        out += std::string(" ") + name + "=";
        if (type == zyl::kStringType) {
            // The empty default keeps the concatenation below valid if FindString fails; the
            // failed EXPECT still reports it.
            const char* s = "";
            EXPECT_EQ(zyl::kOk, record.FindString(name, &s));
            out += std::string("'") + s + "'";
        } else if (type == zyl::kInt32Type) {
            int32_t v = 0;
            EXPECT_EQ(zyl::kOk, record.FindInt32(name, &v));
            out += std::to_string(v);
        } else {
            // A field that is neither a string nor an int32 shows as a question mark, so an
            // unexpected type can't match an expected text.
            out += "?";
        }
        // The lookups above read just one value per name. The suffix makes extra ones visible: two
        // values under "index" would end in "x2".
        if (count != 1)
            out += "x" + std::to_string(count);
    }
    return out;
}

// The records in "specifiers", in the order added.
std::vector<std::string> Specifiers(const Message& msg)
{
    std::vector<std::string> out;
    Message record;
    // A failed lookup marks the end of the list, so a message without the field gives an empty
    // vector. The one record object is filled again on each turn.
    for (int32_t i = 0; msg.FindMessage("specifiers", i, &record) == zyl::kOk; ++i)
        out.push_back(Layout(record));
    return out;
}

// One row as the user would enter it, with its expected outcome. A null record means that the row
// must be refused with kErrBadValue and leave the message without specifiers.
struct RowCase {
    uint32_t kind;
    const char* property;
    const char* value;
    const char* record;   // Layout of the one record added, or nullptr
    const char* printed;  // the line on standard output
};

TEST(RowSpecifiers, RecordsAndErrorLines)
{
    // Numbers must be used up completely: "12x" fails although it starts with 12, while the
    // leading blank in " 3" is accepted. IDs also take hex, so "0x1F" is 31, and a leading 0 means
    // octal, which makes "08" invalid. A direct specifier ignores its value. The "%s%n" row checks
    // that the value is printed as plain text and not used as a format. Kinds 0 and 8 fail without
    // printing a line.
    const RowCase cases[] = {
        {1, "Title", "ignored 12x", "1: property='Title'", ""},
        {1, "", "", "1: property=''", ""},
        {2, "Window", " 3", "2: property='Window' index=3", ""},
        {2, "Window", "-1", "2: property='Window' index=-1", ""},
        {2, "Window", "12x", nullptr, "can't build msg: 12x is not a valid index specifier!\n"},
        {2, "Window", "", nullptr, "can't build msg:  is not a valid index specifier!\n"},
        {3, "Window", "0", "3: property='Window' index=0", ""},
        {3, "Window", "x", nullptr, "can't build msg: x is not a valid index specifier!\n"},
        {4, "View", "1 - 5", "4: property='View' index=1 range=5", ""},
        {4, "View", "3", nullptr, "can't build msg: 3 is not a valid range specifier!\n"},
        {5, "View", "-2 - -1", "5: property='View' index=-2 range=-1", ""},
        {5, "View", "1 to 5", nullptr, "can't build msg: 1 to 5 is not a valid range specifier!\n"},
        {6, "Window", "Main %s window", "6: property='Window' name='Main %s window'", ""},
        {6, "Window", "", "6: property='Window' name=''", ""},
        {7, "Item", "0x1F", "7: property='Item' id=31", ""},
        {7, "Item", "4294967295", "7: property='Item' id=-1", ""},
        {7, "Item", "0", "7: property='Item' id=0", ""},
        {7, "Item", "08", nullptr, "can't build msg: 08 is not a valid ID specifier!\n"},
        {7, "Item", "%s%n", nullptr, "can't build msg: %s%n is not a valid ID specifier!\n"},
        {0, "Item", "", nullptr, ""},
        {8, "Item", "1", nullptr, ""},
    };
    for (const RowCase& c : cases) {
        // A new message for each row, so that the count of one record below can't include records
        // of earlier rows.
        Message msg(zyl::kGetProperty);
        testing::internal::CaptureStdout();
        zyl::status_t status = AddRowSpecifier(&msg, c.kind, c.property, c.value);
        // This ends the capture. It has to come before the assertions, because gtest allows one
        // stdout capture at a time and a failing ASSERT leaves the test at once.
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed, c.printed) << c.kind << " " << c.value;
        std::vector<std::string> specs = Specifiers(msg);
        if (c.record) {
            EXPECT_EQ(status, zyl::kOk) << c.kind << " " << c.value;
            // ASSERT and not EXPECT, since the next line reads specs[0].
            ASSERT_EQ(specs.size(), 1u) << c.kind << " " << c.value;
            EXPECT_EQ(specs[0], c.record);
        } else {
            EXPECT_EQ(status, zyl::kErrBadValue) << c.kind << " " << c.value;
            EXPECT_TRUE(specs.empty()) << c.kind << " " << c.value;
            // Specifiers() also returns an empty list when the field exists but holds something
            // other than messages, so the field itself must be absent too.
            EXPECT_FALSE(msg.HasField("specifiers"));
        }
    }
}

// The ID field carries the unsigned ID's 32 bits.
TEST(RowSpecifiers, IdKeepsAllThirtyTwoBits)
{
    Message msg;
    ASSERT_EQ(AddRowSpecifier(&msg, 7, "Item", "4294967295"), zyl::kOk);
    Message record;
    ASSERT_EQ(msg.FindMessage("specifiers", 0, &record), zyl::kOk);
    int32_t id = 0;
    ASSERT_EQ(record.FindInt32("id", &id), zyl::kOk);
    // 4294967295 is stored in an int32 field and reads back as -1. The cast shows that no bit was
    // lost on the way.
    EXPECT_EQ(uint32_t(id), 0xFFFFFFFFu);
}

// A property past the 16 MiB frame cap is refused whole, not left out of a record that goes anyway.
TEST(RowSpecifiers, APropertyPastTheFrameCapAddsNoRecord)
{
    // 16u << 20 is 16,777,216, so the name is one byte longer than 16 MiB even before any other
    // field is counted.
    const std::string huge((16u << 20) + 1, 'p');
    // Each of these kinds puts at least one number beside the property. A record with the number
    // but no property would be the wrong result, so both the status and the empty list are
    // checked.
    for (uint32_t kind : {zyl::kReverseIndexSpecifier, zyl::kRangeSpecifier, zyl::kIdSpecifier}) {
        SCOPED_TRACE(kind);
        Message msg(zyl::kGetProperty);
        EXPECT_EQ(AddSpecifierFor(&msg, kind, huge.c_str(), RowValue{}), zyl::kErrTooLarge);
        EXPECT_TRUE(Specifiers(msg).empty());
    }
}

TEST(BuildMessage, NoRowsGivesTheCommandAlone)
{
    Message msg;
    BuildScriptingMessage(&msg, zyl::kCountProperties, {});
    EXPECT_EQ(msg.what, zyl::kCountProperties);
    EXPECT_FALSE(msg.HasSpecifiers());
    EXPECT_EQ(msg.CountNames(zyl::kAnyType), 0);
}

TEST(BuildMessage, RowsAreAddedBottomUpSoTheTopRowIsResolvedFirst)
{
    // The title of the first window: top row "Window" by index 0, then "Title" direct.
    Message msg;
    BuildScriptingMessage(&msg, zyl::kGetProperty, {{"Window", 2, "0"}, {"Title", 1, ""}});
    EXPECT_EQ(Specifiers(msg),
              (std::vector<std::string>{"1: property='Title'", "2: property='Window' index=0"}));
    // Start values that the call must replace, so a call that returned kOk without writing its
    // results would be noticed. The record added last is the current one, here the index specifier
    // of "Window".
    int32_t current = -1, what = 0;
    const char* property = nullptr;
    ASSERT_EQ(msg.GetCurrentSpecifier(&current, nullptr, &what, &property), zyl::kOk);
    EXPECT_EQ(what, 2);
    EXPECT_STREQ(property, "Window");
}

// The message then lacks the bad row and every row above it, and the failure says it must
// not be sent.
TEST(BuildMessage, ABadRowStopsTheBuildingAndFails)
{
    Message msg;
    testing::internal::CaptureStdout();
    EXPECT_EQ(
        BuildScriptingMessage(&msg, zyl::kGetProperty,
                              {{"Window", 6, "Main"}, {"View", 4, "1 to 5"}, {"Frame", 1, ""}}),
        zyl::kErrBadValue);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "can't build msg: 1 to 5 is not a valid range specifier!\n");
    EXPECT_EQ(msg.what, zyl::kGetProperty);
    EXPECT_EQ(Specifiers(msg), (std::vector<std::string>{"1: property='Frame'"}));
}

TEST(BuildMessage, EveryKindInOneMessage)
{
    // The rows run from kind 7 down to kind 1, so bottom-up building yields records 1 to 7 in
    // order. "017" is octal, 1 * 8 + 7 = 15, and "1-2" shows that a range needs no blanks around
    // its dash.
    Message msg;
    EXPECT_EQ(BuildScriptingMessage(&msg, zyl::kSetProperty,
                                    {{"A", 7, "017"},
                                     {"B", 6, "b"},
                                     {"C", 5, "1-2"},
                                     {"D", 4, "3-4"},
                                     {"E", 3, "5"},
                                     {"F", 2, "6"},
                                     {"G", 1, "x"}}),
              zyl::kOk);
    EXPECT_EQ(Specifiers(msg),
              (std::vector<std::string>{
                  "1: property='G'", "2: property='F' index=6", "3: property='E' index=5",
                  "4: property='D' index=3 range=4", "5: property='C' index=1 range=2",
                  "6: property='B' name='b'", "7: property='A' id=15"}));
}

}  // namespace

namespace {

TEST(BuildMessage, TheNotSentLineSaysWhy)
{
    // Only the leading words are exchanged. In the second case the value is empty, so the two
    // blanks around it must both survive.
    EXPECT_EQ(NotSentLine("can't build msg: 12x is not a valid index specifier!\n"),
              "Message not sent: 12x is not a valid index specifier!\n");
    EXPECT_EQ(NotSentLine("can't build msg:  is not a valid ID specifier!\n"),
              "Message not sent:  is not a valid ID specifier!\n");
}

// With a place for it, a bad row's line is handed back instead of printed; the building stops
// at that row all the same.
TEST(BuildMessage, ABadRowsLineCanBeHandedBack)
{
    Message msg;
    std::string line;
    testing::internal::CaptureStdout();
    // Two rows are bad, but "Item" is below "Window" and is reached first, so the line names "0x".
    // The "x" of the top row is never looked at.
    BuildScriptingMessage(&msg, zyl::kGetProperty,
                          {{"Window", 2, "x"}, {"Item", 7, "0x"}, {"Frame", 1, ""}}, &line);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(line, "can't build msg: 0x is not a valid ID specifier!\n");
    EXPECT_EQ(Specifiers(msg), (std::vector<std::string>{"1: property='Frame'"}));

    // Emptied first, so that text left from the failed build can't be mistaken for output of the
    // good one.
    line.clear();
    Message good;
    BuildScriptingMessage(&good, zyl::kGetProperty, {{"Window", 2, "1"}}, &line);
    EXPECT_EQ(line, "");
    EXPECT_EQ(Specifiers(good), (std::vector<std::string>{"2: property='Window' index=1"}));
    // The forward and reverse kinds share their wording, so the line does not say "reverse".
    EXPECT_EQ(BadRowValueLine(zyl::kReverseRangeSpecifier, "1 to 2"),
              "can't build msg: 1 to 2 is not a valid range specifier!\n");
    // A null value reads like an empty one and leaves two blanks in the line.
    EXPECT_EQ(BadRowValueLine(zyl::kReverseIndexSpecifier, nullptr),
              "can't build msg:  is not a valid index specifier!\n");
}

}  // namespace
