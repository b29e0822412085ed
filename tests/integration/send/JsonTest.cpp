// vantrel-send --json against the sample application and a scripted peer: one JSON document
// of the exchange, with every field type the replies carry, and the failures beside it.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SendToolFixture.h"
#include "messaging/Codes.h"

namespace send_test {
namespace {

using nlohmann::json;
using zyl::test::ChildProcess;

// The document on standard output, or a failure.
json Parse(const Outcome& run)
{
    json doc = json::parse(run.out, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << run.out;
    return doc;
}

// The first field of `message` named `name`, or null.
json Field(const json& message, const std::string& name)
{
    for (const json& field : message["fields"]) {
        if (field["name"] == name)
            return field;
    }
    ADD_FAILURE() << "no field " << name << " in " << message.dump();
    return json();
}

TEST_F(SendTool, JsonCarriesEveryFieldType)
{
    StartDemo();
    struct Case {
        std::vector<std::string> args;
        std::string field;  // of the reply
        uint32_t type;
        std::string typeText;
        json firstValue;  // null: not compared
    };
    const std::vector<Case> cases = {
        {{"get", "Name"}, "result", zyl::kStringType, "CSTR", "vantrel-demo"},
        {{"count", "Window"}, "result", zyl::kInt32Type, "LONG", 2},
        {{"get", "Window:index:1", "Hidden"}, "result", zyl::kBoolType, "BOOL", false},
        {{"get", "Window:index:0", "Frame"},
         "result",
         zyl::kRectType,
         "RECT",
         json::array({40, 40, 440, 360})},
        {{"get", "Messenger"}, "result", zyl::kMessengerType, "MNGR", nullptr},
        {{"suites"}, "info", zyl::kPropertyInfoType, "SCTD", nullptr},
        {{"get", "Bogus"}, "error", zyl::kInt32Type, "LONG", int32_t(zyl::kErrBadScriptSyntax)},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--json", "vantrel-demo"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome run = Send(args);
        EXPECT_TRUE(run.status.Ok()) << c.args[0] << ": " << run.err;
        const json doc = Parse(run);
        ASSERT_TRUE(doc.is_object());
        // One document of two members, "sent" first.
        ASSERT_EQ(doc.size(), 2u);
        EXPECT_LT(run.out.find("\"sent\""), run.out.find("\"reply\""));
        const json field = Field(doc["reply"], c.field);
        EXPECT_EQ(field["type"], c.type) << c.field;
        EXPECT_EQ(field["type_text"], c.typeText) << c.field;
        if (!c.firstValue.is_null()) {
            EXPECT_EQ(field["values"][0], c.firstValue) << field.dump();
        }
        if (c.type == zyl::kMessengerType) {
            EXPECT_TRUE(field["values"][0]["pid"].is_number()) << field.dump();
            EXPECT_TRUE(field["values"][0]["token"].is_number()) << field.dump();
        }
        if (c.type == zyl::kPropertyInfoType) {
            // Raw bytes as hexadecimal digits, one value per suite beside its name.
            const std::string hex = field["values"][0];
            EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
            EXPECT_EQ(hex.size() % 2, 0u);
            EXPECT_EQ(field["values"].size(), Field(doc["reply"], "suites")["values"].size());
        }
    }
}

TEST_F(SendTool, JsonShowsTheSentMessageWithItsSpecifiersAndData)
{
    StartPeer("app \"Json Peer\"\n");
    Outcome run =
        Send({"--json", "Json Peer", "set", "Window:index:3", "Title", "--data", "int64:-2"});
    EXPECT_TRUE(run.status.Ok()) << run.err;
    const json doc = Parse(run);
    const json expectedSent = json::parse(R"({
        "what": 1347634516, "what_text": "ZYL_SET_PROPERTY", "fields": [
          {"name": "specifiers", "type": 1297303367, "type_text": "MSGG", "values": [
            {"what": 1, "what_text": "ZYL_DIRECT_SPECIFIER", "fields": [
              {"name": "property", "type": 1129534546, "type_text": "CSTR", "values": ["Title"]}]},
            {"what": 2, "what_text": "ZYL_INDEX_SPECIFIER", "fields": [
              {"name": "property", "type": 1129534546, "type_text": "CSTR", "values": ["Window"]},
              {"name": "index", "type": 1280265799, "type_text": "LONG", "values": [3]}]}]},
          {"name": "data", "type": 1280069191, "type_text": "LLNG", "values": ["feffffffffffffff"]}]})");
    EXPECT_EQ(doc["sent"], expectedSent) << doc["sent"].dump(2);
    EXPECT_EQ(doc["reply"]["what_text"], "ZYL_MESSAGE_NOT_UNDERSTOOD");
}

TEST_F(SendTool, JsonOfTextThatIsNotUtf8IsStillValid)
{
    StartPeer("app \"Odd Peer\"\n  prop Motto string \"a\\xffb\\x1b[1m\\xe2\\x82\\xac\"\n");
    Outcome run = Send({"--json", "Odd Peer", "get", "Motto"});
    EXPECT_TRUE(run.status.Ok()) << run.err;
    const json doc = Parse(run);
    // The malformed byte is spelt out; ESC is a JSON escape; the euro sign stays as it is.
    EXPECT_EQ(Field(doc["reply"], "result")["values"][0], "a\\xffb\x1b[1m\xe2\x82\xac");
    EXPECT_NE(run.out.find("\"a\\\\xffb\\u001b[1m\xe2\x82\xac\""), std::string::npos) << run.out;
}

TEST_F(SendTool, JsonBesideFailures)
{
    ChildProcess& silent = StartPeer("app \"Quiet\"\nsilent\n", "silent");
    // No reply: the reply is null, and the failure is on standard error.
    Outcome run =
        Send({"--json", "--timeout", "200000", std::to_string(silent.Pid()), "get", "Name"});
    EXPECT_TRUE(run.status.exited && run.status.code == 1) << run.status.Describe();
    json doc = Parse(run);
    EXPECT_EQ(doc["sent"]["what_text"], "ZYL_GET_PROPERTY");
    EXPECT_TRUE(doc.contains("reply") && doc["reply"].is_null()) << run.out;
    EXPECT_NE(run.err.find(zyl::StatusText(zyl::kErrTimedOut)), std::string::npos) << run.err;

    StartPeer("app \"Json Peer\"\n");
    // --at rows that name nothing: the messenger request and its answer.
    run = Send({"--json", "--at", "Window:index:5", "Json Peer", "get", "Title"});
    EXPECT_TRUE(run.status.Ok()) << run.err;
    doc = Parse(run);
    EXPECT_EQ(doc["reply"]["what_text"], "ZYL_MESSAGE_NOT_UNDERSTOOD");
    EXPECT_EQ(doc["sent"]["fields"][0]["values"][0]["fields"][0]["values"][0], "Messenger");
}

}  // namespace
}  // namespace send_test
