// The value parsers of specifier rows, the rows' specifier records and error lines, the
// building of a whole message from rows, and the transcript text.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PropDump.h"
#include "ValueParsers.h"
#include "messaging/Codes.h"
#include "messaging/Message.h"

namespace {

using zyl::Message;

// Checks how texts become numbers, how rows become specifier records, and what text is printed for
// messages sent and received. The number tests start every out-parameter at one sentinel value, so
// a rejected text can be shown to have written nothing. The record tests turn each added record
// into a short string through Specifiers and Layout, so one comparison covers its kind, field
// order, types and values. Error lines are read by capturing standard output around the call.
constexpr int32_t kUntouched = 0x5a5a5a5a;

// One text for a parser of one number, and the number it gives (nullopt: rejected).
template <class T>
struct NumberCase {
    const char* text;
    std::optional<T> value;
};

// Reads each text with `parse`: kOk and the number, or kErrBadValue with the out-parameter
// untouched.
template <class T, class Parse>
void CheckNumberParser(const std::vector<NumberCase<T>>& cases, Parse parse)
{
    for (const NumberCase<T>& c : cases) {
        // The sentinel is 1515870810, a number no table expects, so a parser that returns kOk
        // without storing anything fails as well.
        T value = T(kUntouched);
        zyl::status_t status = parse(c.text, &value);
        if (c.value) {
            EXPECT_EQ(status, zyl::kOk) << '"' << c.text << '"';
            EXPECT_EQ(value, *c.value) << '"' << c.text << '"';
        } else {
            EXPECT_EQ(status, zyl::kErrBadValue) << '"' << c.text << '"';
            // A parser that converts straight into the out-parameter and only then notices
            // trailing text fails here: "12x" would leave 12 behind.
            EXPECT_EQ(value, T(kUntouched)) << '"' << c.text << '"';
        }
    }
}

TEST(ValueParsers, Int32)
{
    // Blanks may surround the number but not part the sign from its digits, and leading zeros
    // change neither the base nor the limit. 4294967296 is 2^32, which would become 0 if cut to 32
    // bits, so the range has to be checked before narrowing.
    CheckNumberParser<int32_t>({
        {"12", 12}, {" 12", 12}, {"12 ", 12}, {"-7", -7}, {" -7 ", -7}, {"+3", 3},
        {"\t\n 5 \v\f\r", 5}, {"-0", 0}, {"007", 7}, {"0", 0},
        {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN},
        {"000000000000002147483647", INT32_MAX},
        {"12x", std::nullopt}, {"12 x", std::nullopt}, {"x12", std::nullopt},
        {"", std::nullopt}, {"   ", std::nullopt}, {"-", std::nullopt}, {"+", std::nullopt},
        {"- 5", std::nullopt}, {"+-3", std::nullopt}, {"0x10", std::nullopt}, {"1.5", std::nullopt},
        {"1 2", std::nullopt}, {"2147483648", std::nullopt}, {"-2147483649", std::nullopt},
        {"4294967296", std::nullopt}, {"99999999999999999999999999", std::nullopt},
        {"-99999999999999999999999999", std::nullopt},
    }, ParseInt32Text);
    // Both pointers are null, so the text must be refused before anything is stored through the
    // second one.
    EXPECT_EQ(ParseInt32Text(nullptr, nullptr), zyl::kErrBadValue);
}

// One text for the two-number parser. When ok is false, index and range are only filler, since the
// loop then compares the outputs with kUntouched.
struct RangeCase {
    const char* text;
    bool ok;
    int32_t index, range;
};

TEST(ValueParsers, Int32Range)
{
    // The hyphen after the first number separates, and a further one is the sign of the second:
    // "1--5" is 1, separator, -5. "1 - - 5" fails because a blank parts that sign from its digit.
    // The two numbers are not compared with each other, so a range below the index is accepted.
    // Each number has the full int32 limits.
    const RangeCase cases[] = {
        {"1-5", true, 1, 5}, {"1 - 5", true, 1, 5}, {"1 -5", true, 1, 5}, {"1 - 5 ", true, 1, 5},
        {"3-7", true, 3, 7}, {"3 - 7", true, 3, 7}, {"-2 - -1", true, -2, -1},
        {"1--5", true, 1, -5}, {"1-+5", true, 1, 5}, {" 0-0 ", true, 0, 0},
        {"-2147483648 - 2147483647", true, INT32_MIN, INT32_MAX},
        {"3", false, 0, 0}, {"3 -", false, 0, 0}, {"3-", false, 0, 0}, {"1 to 5", false, 0, 0},
        {"1 - 5 x", false, 0, 0}, {"1 - - 5", false, 0, 0}, {"+-1", false, 0, 0},
        {"", false, 0, 0}, {" - 5", false, 0, 0}, {"1 + 5", false, 0, 0}, {"1-5-6", false, 0, 0},
        {"2147483648-1", false, 0, 0}, {"1-2147483648", false, 0, 0},
        {"-2147483649 - 0", false, 0, 0}, {"0 - -2147483649", false, 0, 0},
    };
    for (const RangeCase& c : cases) {
        int32_t index = kUntouched, range = kUntouched;
        zyl::status_t status = ParseInt32RangeText(c.text, &index, &range);
        if (c.ok) {
            EXPECT_EQ(status, zyl::kOk) << '"' << c.text << '"';
            EXPECT_EQ(index, c.index) << '"' << c.text << '"';
            EXPECT_EQ(range, c.range) << '"' << c.text << '"';
        } else {
            EXPECT_EQ(status, zyl::kErrBadValue) << '"' << c.text << '"';
            // In "1 - 5 x" and "1-2147483648" the first number is readable by itself, so this
            // fails if index is stored before the whole text has been accepted.
            EXPECT_EQ(index, kUntouched) << '"' << c.text << '"';
            EXPECT_EQ(range, kUntouched) << '"' << c.text << '"';
        }
    }
}

TEST(ValueParsers, Uint32)
{
    // The first characters choose the base: 0x is hexadecimal, 0 octal, anything else decimal. So
    // "017" is 1*8+7 = 15, and "08" fails because 8 is no octal digit. A leading blank hides the
    // prefix: " 42 " is fine, but " 0x10" is refused. Each base has its own row at the limit, for
    // example 037777777777 (2^32-1) accepted and 040000000000 (2^32) refused. "-0" passes while
    // "-1" is refused and not wrapped round.
    CheckNumberParser<uint32_t>({
        {"0x1F", 31}, {"0X1f", 31}, {"017", 15}, {"42", 42}, {"4294967295", 0xFFFFFFFFu},
        {"0xFFFFFFFF", 0xFFFFFFFFu}, {"0xffffffff ", 0xFFFFFFFFu}, {"037777777777", 0xFFFFFFFFu},
        {"0", 0}, {"0  ", 0}, {"00", 0}, {"0x0", 0}, {" 42 ", 42}, {"+42", 42}, {"-0", 0},
        // Each form's conversion skips its own blanks and sign; hexadecimal also its own prefix.
        {"0x 1F", 31}, {"0x+1f", 31}, {"0x0x1F", 31}, {"0X0x1f", 31}, {"0x0x", 0}, {"0 17", 15},
        {"0+7", 7},
        {"08", std::nullopt}, {"0x", std::nullopt}, {"12z", std::nullopt}, {" 0x10", std::nullopt},
        {"0X", std::nullopt}, {"0xg", std::nullopt}, {"0x1g", std::nullopt}, {"0 x", std::nullopt},
        {"09", std::nullopt}, {"0-", std::nullopt}, {"", std::nullopt}, {"  ", std::nullopt},
        {"x", std::nullopt}, {"0x0xg", std::nullopt}, {"1 2", std::nullopt},
        {"4294967296", std::nullopt}, {"0x100000000", std::nullopt}, {"040000000000", std::nullopt},
        {"0x00000000000000000000ffffffff", 0xFFFFFFFFu},
        {"-1", std::nullopt}, {"0x-1", std::nullopt}, {"0-1", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    }, ParseUint32Text);
}

// Field names, types and values of a record, in order, as one text.
std::string Layout(const Message& record)
{
    // The what code comes first, so an index record reads "2: property='Window' index=3".
    std::string out = std::to_string(record.what) + ":";
    const char* name;
    zyl::type_code type;
    int32_t count;
    // Fields are fetched by position until GetInfo fails, so the expected strings also pin the
    // order of the fields.
    for (int32_t i = 0; record.GetInfo(zyl::kAnyType, i, &name, &type, &count) == zyl::kOk; ++i) {
        out += std::string(" ") + name + "=";
        if (type == zyl::kStringType) {
            const char* s = "";
            record.FindString(name, &s);
            out += std::string("'") + s + "'";
        } else if (type == zyl::kInt32Type) {
            int32_t v = 0;
            record.FindInt32(name, &v);
            out += std::to_string(v);
        } else {
            // A field of any other type still leaves a mark, so an unexpected one breaks the
            // comparison instead of going unnoticed.
            out += "?";
        }
        // A field with several values shows only one of them plus the count: a property added
        // twice would end in "x2" and match no expected record.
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
    // The first failed lookup ends the loop, so a message without specifiers gives an empty
    // vector.
    for (int32_t i = 0; msg.FindMessage("specifiers", i, &record) == zyl::kOk; ++i)
        out.push_back(Layout(record));
    return out;
}

// One row and its expected result. The kind is a plain number so that values outside 1 to 7 can be
// listed too.
struct RowCase {
    uint32_t kind;
    const char* property;
    const char* value;
    const char* record;   // Layout of the one record added, or nullptr
    const char* printed;  // the line on standard output
};

TEST(RowSpecifiers, RecordsAndErrorLines)
{
    // Kind 1 ignores the value, so "ignored 12x" is no error, and kind 6 takes it as it stands,
    // even empty. Kinds 2 and 3 need one int32, 4 and 5 a pair, 7 an unsigned number that is
    // stored as int32, hence 4294967295 showing as -1. The rows with %s and %n check that the
    // value is printed as plain text and not used as a format. Kinds 0 and 8 fail without printing
    // a line.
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
        Message msg(zyl::kGetProperty);
        // The capture covers just the one call and ends before the first expectation, so failure
        // messages from the test itself cannot get into the compared text.
        testing::internal::CaptureStdout();
        zyl::status_t status = AddRowSpecifier(&msg, c.kind, c.property, c.value);
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed, c.printed) << c.kind << " " << c.value;
        std::vector<std::string> specs = Specifiers(msg);
        if (c.record) {
            EXPECT_EQ(status, zyl::kOk) << c.kind << " " << c.value;
            // This has to be an ASSERT, because specs[0] below must not be read from an empty
            // vector.
            ASSERT_EQ(specs.size(), 1u) << c.kind << " " << c.value;
            EXPECT_EQ(specs[0], c.record);
        } else {
            EXPECT_EQ(status, zyl::kErrBadValue) << c.kind << " " << c.value;
            EXPECT_TRUE(specs.empty()) << c.kind << " " << c.value;
            // Specifiers stops at the first failed lookup, so an empty list alone does not prove
            // that the field is absent.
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
    // The stored int32 is -1. Converting it to uint32_t works modulo 2^32 and gives 4294967295
    // again.
    EXPECT_EQ(uint32_t(id), 0xFFFFFFFFu);
}

TEST(BuildMessage, NoRowsGivesTheCommandAlone)
{
    Message msg;
    BuildScriptingMessage(&msg, zyl::kCountProperties, {});
    EXPECT_EQ(msg.what, zyl::kCountProperties);
    EXPECT_FALSE(msg.HasSpecifiers());
    // No name of any type may exist, so an empty row list must not leave other fields behind
    // either.
    EXPECT_EQ(msg.CountNames(zyl::kAnyType), 0);
}

TEST(BuildMessage, RowsAreAddedBottomUpSoTheTopRowIsResolvedFirst)
{
    // The title of the first window: top row "Window" by index 0, then "Title" direct.
    Message msg;
    BuildScriptingMessage(&msg, zyl::kGetProperty, {{"Window", 2, "0"}, {"Title", 1, ""}});
    // The last row is added first, so record 0 is Title and record 1 is Window.
    EXPECT_EQ(Specifiers(msg), (std::vector<std::string>{"1: property='Title'", "2: property='Window' index=0"}));
    int32_t current = -1, what = 0;
    const char* property = nullptr;
    // For a newly built message the current specifier is the last one added. That is why the
    // outermost row has to be added last: adding from the top would make Title current.
    ASSERT_EQ(msg.GetCurrentSpecifier(&current, nullptr, &what, &property), zyl::kOk);
    EXPECT_EQ(what, 2);
    EXPECT_STREQ(property, "Window");
}

TEST(BuildMessage, ABadRowStopsTheBuildingButKeepsWhatCameBefore)
{
    Message msg;
    testing::internal::CaptureStdout();
    // Building starts at the bottom: Frame is added, View fails on "1 to 5", and Window is never
    // reached. The command code is set all the same.
    BuildScriptingMessage(&msg, zyl::kGetProperty,
                          {{"Window", 6, "Main"}, {"View", 4, "1 to 5"}, {"Frame", 1, ""}});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "can't build msg: 1 to 5 is not a valid range specifier!\n");
    EXPECT_EQ(msg.what, zyl::kGetProperty);
    EXPECT_EQ(Specifiers(msg), (std::vector<std::string>{"1: property='Frame'"}));
}

TEST(BuildMessage, EveryKindInOneMessage)
{
    Message msg;
    // The kinds run from 7 at the top to 1 at the bottom, so the records come out in the order 1
    // to 7. The value "x" of G is ignored as its kind is 1, and "017" is read as octal 15.
    BuildScriptingMessage(&msg, zyl::kSetProperty,
                          {{"A", 7, "017"}, {"B", 6, "b"}, {"C", 5, "1-2"}, {"D", 4, "3-4"},
                           {"E", 3, "5"}, {"F", 2, "6"}, {"G", 1, "x"}});
    EXPECT_EQ(Specifiers(msg), (std::vector<std::string>{
                                   "1: property='G'", "2: property='F' index=6",
                                   "3: property='E' index=5", "4: property='D' index=3 range=4",
                                   "5: property='C' index=1 range=2", "6: property='B' name='b'",
                                   "7: property='A' id=15"}));
}

TEST(Transcript, SentAndReply)
{
    Message sent;
    BuildScriptingMessage(&sent, zyl::kGetProperty, {{"Frame", 1, ""}});
    Message reply(zyl::kReply);
    reply.AddString("result", "x");
    // The expected texts below are put together from this dump, and the last check compares the
    // dump itself with a literal, so a wrong dump cannot slip through on both sides.
    const std::string sentDump = DumpMessage(sent, 2, 0);
    EXPECT_EQ(SentPart(sent), "Message sent: \n" + sentDump + "\n\n");
    EXPECT_EQ(ReplyPart(reply), "Reply received: \nmessage what = ZYL_REPLY {\n\tresult = \"x\"\n}\n\n");
    // With a null reply the second part is left out altogether, heading included.
    EXPECT_EQ(TranscriptText(sent, nullptr), "Message sent: \n" + sentDump + "\n\n");
    EXPECT_EQ(TranscriptText(sent, &reply),
              "Message sent: \n" + sentDump + "\n\nReply received: \n"
              "message what = ZYL_REPLY {\n\tresult = \"x\"\n}\n\n");
    EXPECT_EQ(sentDump,
              "message what = ZYL_GET_PROPERTY {\n"
              "\tspecifiers = message what = ZYL_DIRECT_SPECIFIER {\n"
              "\t\tproperty = \"Frame\"\n"
              "\t}\n"
              "}");
}

}  // namespace
