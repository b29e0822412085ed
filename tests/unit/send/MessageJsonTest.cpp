// A message as JSON: every field type, nesting, several values, the what texts, and text that
// is not UTF-8.
#include <string>

#include <gtest/gtest.h>

#include "MessageJson.h"
#include "PropDump.h"
#include "messaging/Codes.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"
#include "messaging/PropertyInfo.h"

namespace {

using namespace zyl::vantrel;

using zyl::Message;

// Builds messages field by field, converts them with MessageToJson or ExchangeToJson, and compares
// the result as a JSON value or as text. Most checks compare values, so layout does not matter to
// them; JsonText is checked where indentation, key order or escapes count. The flags given to
// MessageToJson decide how a what code is put into words. Bytes that are not UTF-8 have to come
// out as visible escapes, since the text must still parse.
Json Parsed(const char* text)
{
    return Json::parse(text);
}

TEST(MessageJson, EveryFieldType)
{
    Message msg(zyl::kReply);
    ASSERT_EQ(zyl::kOk, msg.AddString("text", "caf\xc3\xa9"));
    // The second string joins the field "text", so one field entry lists two values, the empty one
    // included.
    ASSERT_EQ(zyl::kOk, msg.AddString("text", ""));
    ASSERT_EQ(zyl::kOk, msg.AddInt32("number", -3));
    ASSERT_EQ(zyl::kOk, msg.AddBool("flag", true));
    ASSERT_EQ(zyl::kOk, msg.AddRect("frame", zyl::Rect(1, 2.5f, 30, 40)));
    ASSERT_EQ(zyl::kOk, msg.AddMessenger("target", zyl::Messenger(4242, 77, 9)));
    const uint8_t raw[] = {0x00, 0x0f, 0xf0, 0xff};
    ASSERT_EQ(zyl::kOk, msg.AddData("blob", zyl::FourCC("abcd"), raw, sizeof raw));
    // A null pointer with size 0 is a valid value and becomes an empty string, not a missing
    // entry.
    ASSERT_EQ(zyl::kOk, msg.AddData("empty", zyl::FourCC("abcd"), nullptr, 0));
    Message nested(zyl::FourCC("nest"));
    ASSERT_EQ(zyl::kOk, nested.AddInt32("inner", 1));
    ASSERT_EQ(zyl::kOk, msg.AddMessage("child", nested));

    // A type number is its four characters read with the first as the highest byte: "CSTR" is
    // 0x43535452 = 1129534546. Data of a type without a form of its own is written as two
    // lowercase hex digits per byte, so 00 0f f0 ff gives "000ff0ff". The what of the nested
    // message is no known command, so its text shows the number and the characters.
    EXPECT_EQ(MessageToJson(msg, kDumpWhatAsCommand), Parsed(R"json({
      "what": 1380994137, "what_text": "ZYL_REPLY", "fields": [
        {"name": "text", "type": 1129534546, "type_text": "CSTR", "values": ["café", ""]},
        {"name": "number", "type": 1280265799, "type_text": "LONG", "values": [-3]},
        {"name": "flag", "type": 1112493900, "type_text": "BOOL", "values": [true]},
        {"name": "frame", "type": 1380270932, "type_text": "RECT", "values": [[1.0, 2.5, 30.0, 40.0]]},
        {"name": "target", "type": 1296975698, "type_text": "MNGR",
         "values": [{"pid": 4242, "start_time": 77, "token": 9}]},
        {"name": "blob", "type": 1633837924, "type_text": "abcd", "values": ["000ff0ff"]},
        {"name": "empty", "type": 1633837924, "type_text": "abcd", "values": [""]},
        {"name": "child", "type": 1297303367, "type_text": "MSGG", "values": [
          {"what": 1852142452, "what_text": "0x6e657374 ('nest')", "fields": [
            {"name": "inner", "type": 1280265799, "type_text": "LONG", "values": [1]}]}]}]})json"));
}

TEST(MessageJson, SpecifierRecordsShowTheirKindsAndKeepTheirOrder)
{
    Message msg(zyl::kGetProperty);
    ASSERT_EQ(zyl::kOk, msg.AddSpecifier("Title"));
    ASSERT_EQ(zyl::kOk, msg.AddSpecifier("Window", 3));
    const Json json = MessageToJson(msg, kDumpWhatAsCommand);
    EXPECT_EQ(json["what_text"], "ZYL_GET_PROPERTY");
    const Json& records = json["fields"][0]["values"];
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["what_text"], "ZYL_DIRECT_SPECIFIER");
    EXPECT_EQ(records[1]["what_text"], "ZYL_INDEX_SPECIFIER");
    // Field 0 of an index record is "property" and field 1 is "index", in the order they were
    // added.
    EXPECT_EQ(records[1]["fields"][1]["values"][0], 3);
    // The what text follows the flags as in the dump.
    EXPECT_EQ(MessageToJson(Message(2), kDumpWhatAsSpecifier)["what_text"], "ZYL_INDEX_SPECIFIER");
    // Zero is written as ten zeros without 0x, while 1 is 0x00000001, which is what printf's
    // %#010x gives for each.
    EXPECT_EQ(MessageToJson(Message(0), 0)["what_text"], "0000000000 ('')");
    // Without a flag even a known command is shown as a number with its characters.
    EXPECT_EQ(MessageToJson(Message(zyl::kGetProperty), 0)["what_text"], "0x50474554 ('PGET')");
    // Keys in the order written, which a reader of the text sees.
    EXPECT_EQ(JsonText(MessageToJson(Message(1), 0), false),
              "{\n  \"what\": 1,\n  \"what_text\": \"0x00000001 ('')\",\n  \"fields\": []\n}\n");
}

TEST(MessageJson, TextThatIsNotUtf8StaysValidJson)
{
    Message msg(zyl::kReply);
    ASSERT_EQ(zyl::kOk, msg.AddString("result", "bad \xff byte, \x1b[31m and \x7f"));
    ASSERT_EQ(zyl::kOk, msg.AddInt32("name\xfe", 1));
    // The type code holds the bytes 'A', 0xff, 'B' and 0. The 0xff becomes a visible escape and
    // the zero adds nothing, which gives A\xffB.
    ASSERT_EQ(zyl::kOk, msg.AddData("odd", 0x41ff4200, "x", 1));
    const Json json = MessageToJson(msg, kDumpWhatAsCommand);
    for (bool ascii : {false, true}) {
        const std::string text = JsonText(json, ascii);
        // With false as the third argument, parse returns a discarded value on bad text instead of
        // throwing.
        const Json back = Json::parse(text, nullptr, false);
        ASSERT_FALSE(back.is_discarded()) << text;
        // Both modes must read back to the same value. The stray 0xff has become the four
        // characters \xff, whereas 0x1b and 0x7f are valid UTF-8 and stay single characters.
        EXPECT_EQ(back["fields"][0]["values"][0], "bad \\xff byte, \x1b[31m and \x7f") << text;
        EXPECT_EQ(back["fields"][1]["name"], "name\\xfe");
        EXPECT_EQ(back["fields"][2]["type_text"], "A\\xffB");
        if (ascii) {
            for (unsigned char c : text)
                EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << int(c);
        }
    }
    // With ASCII only, every other character is a \u escape.
    EXPECT_NE(JsonText(json, true).find("\\u001b[31m and \\u007f"), std::string::npos)
        << JsonText(json, true);
    // JSON demands an escape only for control characters below 0x20, so 0x1b is still escaped here
    // while 0x7f stays a raw byte.
    EXPECT_NE(JsonText(json, false).find("\\u001b[31m and \x7f"), std::string::npos)
        << JsonText(json, false);
}

TEST(MessageJson, PropertyInfoTravelsAsItsBytes)
{
    zyl::PropertyInfo info;
    Message msg(zyl::kReply);
    std::string flat;
    info.Flatten(&flat);
    ASSERT_EQ(zyl::kOk, msg.AddData("info", zyl::kPropertyInfoType, flat.data(), flat.size()));
    // The element is copied, because the converted message is a temporary that is gone after this
    // statement.
    const Json value = MessageToJson(msg, kDumpWhatAsCommand)["fields"][0]["values"][0];
    ASSERT_TRUE(value.is_string());
    // Two hex digits stand for each flattened byte, hence twice the size.
    EXPECT_EQ(value.get<std::string>().size(), flat.size() * 2);
}

TEST(MessageJson, AnExchange)
{
    Message sent(zyl::kCountProperties);
    Message reply(zyl::kReply);
    ASSERT_EQ(zyl::kOk, reply.AddInt32("result", 2));
    Json exchange = ExchangeToJson(sent, &reply);
    EXPECT_EQ(exchange["sent"]["what_text"], "ZYL_COUNT_PROPERTIES");
    EXPECT_EQ(exchange["reply"]["fields"][0]["values"][0], 2);
    // The opening brace, the line break and two blanks take positions 0 to 3, so position 4 means
    // "sent" is the first key.
    EXPECT_EQ(JsonText(exchange, false).find("\"sent\""), 4u);

    exchange = ExchangeToJson(sent, nullptr);
    EXPECT_TRUE(exchange["reply"].is_null());
    // Without a reply the key stays and holds null, so an exchange has two keys either way.
    EXPECT_EQ(exchange.size(), 2u);
}

}  // namespace
