// The command line of vantrel-send: commands, kinds, rows split at the first two colons,
// targets, options and usage errors.
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "SendArguments.h"
#include "messaging/Codes.h"

namespace {

using namespace zyl::vantrel;

// A command is taken in three spellings: the short word, the constant's name, or four characters
// in single quotes. Spelling is exact, so "GET" and "zyl_get_property" fail although their
// lower-case or upper-case twins pass.
TEST(SendArguments, Commands)
{
    struct Case {
        const char* text;
        bool ok;
        uint32_t code;
    };
    // A quoted code packs its first character into the highest byte: 'abcd' is 0x61, 0x62, 0x63,
    // 0x64 and so 0x61626364. Spaces count as characters, so 'a b ' gives 0x61206220. Three or
    // five characters, or a missing closing quote, are refused.
    const Case cases[] = {
        {"get", true, zyl::kGetProperty},
        {"set", true, zyl::kSetProperty},
        {"create", true, zyl::kCreateProperty},
        {"delete", true, zyl::kDeleteProperty},
        {"count", true, zyl::kCountProperties},
        {"execute", true, zyl::kExecuteProperty},
        {"suites", true, zyl::kGetSupportedSuites},
        {"ZYL_GET_PROPERTY", true, zyl::kGetProperty},
        {"ZYL_GET_SUPPORTED_SUITES", true, zyl::kGetSupportedSuites},
        {"ZYL_REPLY", true, zyl::kReply},
        {"'PGET'", true, zyl::kGetProperty},
        {"'abcd'", true, 0x61626364},
        {"'a b '", true, 0x61206220},
        {"GET", false, 0},
        {"PGET", false, 0},
        {"'PGE'", false, 0},
        {"'PGETX'", false, 0},
        {"", false, 0},
        {"zyl_get_property", false, 0},
        {"'PGET", false, 0},
    };
    for (const Case& c : cases) {
        // A refused text must leave the caller's code as it was. The start value is not zero, so a
        // parser that cleared it on failure would be caught too.
        uint32_t code = 0x12345678;
        EXPECT_EQ(ParseCommand(c.text, &code), c.ok) << c.text;
        EXPECT_EQ(code, c.ok ? c.code : 0x12345678u) << c.text;
    }
}

// The text before the first colon is the property, the text up to the second is the kind, and the
// rest is the value, further colons included: "Window:name:Main: the first" gives "Window", 6 and
// "Main: the first".
TEST(SendArguments, Rows)
{
    struct Case {
        const char* text;
        bool ok;
        const char* property;
        uint32_t kind;
        const char* value;
    };
    // Without a colon the whole text is the property of a direct row, kind 1, even when it is
    // empty. Once there is a colon the kind must be a known word, so "Window:" fails where
    // "Window" passes, and "Window:name" passes with an empty value. The numbers do not follow the
    // order of the words: name is 6, while range is 4 and rrange 5.
    const Case cases[] = {
        {"Title", true, "Title", 1, ""},
        {"", true, "", 1, ""},
        {"Window:index:0", true, "Window", 2, "0"},
        {"Window:name:Main: the first", true, "Window", 6, "Main: the first"},
        {"Window:name:", true, "Window", 6, ""},
        {"Window:name", true, "Window", 6, ""},
        {"View:range:1 - 5", true, "View", 4, "1 - 5"},
        {"View:rrange:1-2", true, "View", 5, "1-2"},
        {"View:rindex:1", true, "View", 3, "1"},
        {"Item:id:0x1F", true, "Item", 7, "0x1F"},
        {"Item:direct:ignored", true, "Item", 1, "ignored"},
        {"Item:ZYL_ID_SPECIFIER:7", true, "Item", 7, "7"},
        {"Item:ZYL_REVERSE_RANGE_SPECIFIER:1-2", true, "Item", 5, "1-2"},
        {":index:3", true, "", 2, "3"},
        {"Window:index:12x", true, "Window", 2, "12x"},  // checked when the message is built
        {"Window:", false, "", 0, ""},
        {"Window:Index:0", false, "", 0, ""},
        {"Window:bogus:0", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        SpecifierRow row;
        std::string error;
        EXPECT_EQ(ParseRow(c.text, &row, &error), c.ok) << c.text;
        // After a failure the error text is checked and the row is not, so callers have no promise
        // here about what a refused row holds.
        if (c.ok) {
            EXPECT_EQ(row.property, c.property) << c.text;
            EXPECT_EQ(row.kind, c.kind) << c.text;
            EXPECT_EQ(row.value, c.value) << c.text;
        } else {
            EXPECT_NE(error.find("unknown specifier kind"), std::string::npos) << error;
        }
    }
}

// Reads a command line that must be accepted. It uses EXPECT because GoogleTest's ASSERT macros
// need a function returning void; after a failure the test goes on with whatever was read and the
// error text is printed.
SendArguments Parse(std::vector<std::string> args)
{
    SendArguments out;
    std::string error;
    EXPECT_EQ(ParseSendArguments(args, &out, &error), zyl::kOk) << error;
    return out;
}

TEST(SendArguments, AFullCommandLine)
{
    // The first positional argument is the target, the second the command and the rest are rows.
    // "Sample Peer" is one argument, so its space does not split it.
    SendArguments a =
        Parse({"--timeout", "2500", "--raw", "Sample Peer", "count", "Window:name:Main", "View"});
    EXPECT_EQ(a.timeoutUs, 2500);
    EXPECT_TRUE(a.raw);
    EXPECT_EQ(a.appName, "Sample Peer");
    // A target given by name leaves the process id at 0. That value cannot come from the command
    // line, since "0" as a target is refused in UsageErrors.
    EXPECT_EQ(a.pid, 0);
    EXPECT_EQ(a.command, zyl::kCountProperties);
    // ASSERT stops the test here if the count is wrong, because the lines below index into the
    // vector.
    ASSERT_EQ(a.rows.size(), 2u);
    EXPECT_EQ(a.rows[0].property, "Window");
    EXPECT_EQ(a.rows[0].kind, zyl::kNameSpecifier);
    EXPECT_EQ(a.rows[0].value, "Main");
    EXPECT_EQ(a.rows[1].property, "View");
    EXPECT_EQ(a.rows[1].kind, zyl::kDirectSpecifier);
}

TEST(SendArguments, DefaultsTargetsAndOptionPlaces)
{
    // A target made of digits alone is read as a process id and leaves the name empty; "12ab"
    // further down is a name.
    SendArguments a = Parse({"1234", "get"});
    EXPECT_EQ(a.pid, 1234);
    EXPECT_TRUE(a.appName.empty());
    // The default time-out of 1000000 microseconds is one second.
    EXPECT_EQ(a.timeoutUs, 1000000);
    EXPECT_FALSE(a.raw);
    EXPECT_TRUE(a.rows.empty());

    // An option may also follow the rows, with its value joined by "=". The row count of 1 shows
    // that it was not taken for a second row.
    a = Parse({"app", "get", "Name", "--timeout=7"});
    EXPECT_EQ(a.timeoutUs, 7);
    ASSERT_EQ(a.rows.size(), 1u);

    // After "--" an argument that looks like an option is a row.
    a = Parse({"app", "get", "--", "--raw"});
    EXPECT_FALSE(a.raw);
    ASSERT_EQ(a.rows.size(), 1u);
    EXPECT_EQ(a.rows[0].property, "--raw");

    // A lone "-" is positional; a name with digits and letters is a name.
    a = Parse({"12ab", "get", "-"});
    EXPECT_EQ(a.appName, "12ab");
    ASSERT_EQ(a.rows.size(), 1u);

    a = Parse({"--help"});
    EXPECT_TRUE(a.help);
    // The unknown command "bogus" is not reported, because -h comes later on the line. Commands
    // must therefore not be judged until the options have been read.
    a = Parse({"x", "bogus", "-h"});
    EXPECT_TRUE(a.help);
}

// The first --help, -h or --version ends the reading: nothing after it is looked at, and
// nothing before it is kept.
TEST(SendArguments, HelpAndVersionEndTheReading)
{
    struct Case {
        std::vector<std::string> args;
        bool help;
        bool version;
    };
    // What follows the deciding option would be an error by itself: an unknown option, --timeout
    // or --at without a value, or an int32 that is not a number. When both --help and --version
    // are given, the first one wins and the other flag stays false.
    const Case cases[] = {
        {{"--help", "--bogus"}, true, false},
        {{"-h", "--timeout"}, true, false},
        {{"--version", "--help"}, false, true},
        {{"--help", "--version"}, true, false},
        {{"--raw", "app", "get", "--version", "--at"}, false, true},
        {{"--timeout", "5", "-h", "--data", "int32:x"}, true, false},
    };
    for (const Case& c : cases) {
        SendArguments a = Parse(c.args);
        EXPECT_EQ(a.help, c.help) << c.args[0];
        EXPECT_EQ(a.version, c.version) << c.args[0];
        // The cases with --raw and "--timeout 5" ahead of the deciding option must come back with
        // the defaults, so values already read have to be dropped.
        EXPECT_FALSE(a.raw);
        EXPECT_EQ(a.timeoutUs, 1000000);
    }
    // Before it, a bad option is still an error; after "--" it is an argument.
    SendArguments out;
    std::string error;
    // Arguments are judged from left to right: "--bogus" is met first and fails before --help can
    // end the reading.
    EXPECT_EQ(ParseSendArguments({"--bogus", "--help"}, &out, &error), zyl::kErrBadValue);
    SendArguments a = Parse({"app", "get", "--", "--help"});
    EXPECT_FALSE(a.help);
    ASSERT_EQ(a.rows.size(), 1u);
    EXPECT_EQ(a.rows[0].property, "--help");
}

TEST(SendArguments, AtRowsAndDataValuesInOrder)
{
    // Options may stand before the target, between target and command, and among the rows. The
    // --at rows and the data values go into lists of their own, so "Text" is the one entry in
    // rows. A data value is split at its first colon only: "string:b:c" holds "b:c".
    SendArguments a = Parse({"--at", "Window:index:0", "app", "--data", "string:a", "set",
                             "--at=View:name:Main: the first", "Text", "--data=string:b:c"});
    ASSERT_EQ(a.at.size(), 2u);
    EXPECT_EQ(a.at[0].property, "Window");
    EXPECT_EQ(a.at[0].kind, zyl::kIndexSpecifier);
    EXPECT_EQ(a.at[0].value, "0");
    EXPECT_EQ(a.at[1].property, "View");
    EXPECT_EQ(a.at[1].kind, zyl::kNameSpecifier);
    EXPECT_EQ(a.at[1].value, "Main: the first");
    ASSERT_EQ(a.rows.size(), 1u);
    EXPECT_EQ(a.rows[0].property, "Text");
    EXPECT_EQ(a.command, zyl::kSetProperty);
    ASSERT_EQ(a.data.size(), 2u);
    // std::get throws if the variant holds another type, so these lines check the type of the
    // value as well as its content.
    EXPECT_EQ(std::get<std::string>(a.data[0]), "a");
    EXPECT_EQ(std::get<std::string>(a.data[1]), "b:c");

    a = Parse({"app", "set", "Beeps", "--data", "int32:7", "--data", "int32:-8"});
    ASSERT_EQ(a.data.size(), 2u);
    EXPECT_EQ(std::get<int32_t>(a.data[0]), 7);
    EXPECT_EQ(std::get<int32_t>(a.data[1]), -8);
}

TEST(SendArguments, TreeJsonAndTargets)
{
    // With --tree a command is not needed and the target may be left out; hasTarget tells that
    // case from a given target.
    SendArguments a = Parse({"--tree"});
    EXPECT_TRUE(a.tree);
    EXPECT_FALSE(a.hasTarget);

    a = Parse({"--json", "--tree", "Sample Peer", "--timeout=10"});
    EXPECT_TRUE(a.tree);
    EXPECT_TRUE(a.json);
    EXPECT_TRUE(a.hasTarget);
    EXPECT_EQ(a.appName, "Sample Peer");
    EXPECT_EQ(a.timeoutUs, 10);

    a = Parse({"--tree", "42"});
    EXPECT_EQ(a.pid, 42);
    EXPECT_TRUE(a.hasTarget);

    // --json does not switch --tree on, and hasTarget is set for an ordinary command as well.
    a = Parse({"--json", "7", "count", "Window"});
    EXPECT_TRUE(a.json);
    EXPECT_FALSE(a.tree);
    EXPECT_TRUE(a.hasTarget);
}

TEST(SendArguments, UsageErrors)
{
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    };
    // The word after --timeout is its value even when it starts with a dash, so "-5" is a bad
    // time-out and not an unknown option. A target of digits that is out of range, such as
    // 99999999999, is refused and not retried as a name. Options have no short forms by prefix:
    // "--tre" is unknown.
    const Case cases[] = {
        {{}, "no target"},
        {{"app"}, "no command"},
        {{"app", "fetch"}, "unknown command"},
        {{"app", "get", "Window:sideways:1"}, "unknown specifier kind"},
        {{"--timeout"}, "--timeout needs"},
        {{"--timeout", "-5", "app", "get"}, "bad time-out"},
        {{"--timeout", "1e6", "app", "get"}, "bad time-out"},
        {{"--timeout", "", "app", "get"}, "bad time-out"},
        {{"--timeout=99999999999999999999", "app", "get"}, "bad time-out"},
        {{"--verbose", "app", "get"}, "unknown option"},
        {{"0", "get"}, "bad process id"},
        {{"99999999999", "get"}, "bad process id"},
        {{"", "get"}, "empty TARGET"},
        {{"--", "", "get"}, "empty TARGET"},
        {{"--tree", ""}, "empty TARGET"},
        {{"--at"}, "--at needs a ROW"},
        {{"--at", "Window:sideways:0", "app", "get"}, "unknown specifier kind"},
        {{"--data"}, "--data needs TYPE:VALUE"},
        {{"--data", "int32", "app", "set"}, "give TYPE:VALUE"},
        {{"--data", "long:1", "app", "set"}, "unknown type \"long\""},
        {{"--data", "int32:1x", "app", "set"}, "\"1x\" is not an int32"},
        {{"--data", "bool:1", "app", "set"}, "is not a bool (true or false)"},
        {{"--data", "string:a", "--data", "int32:1", "app", "set"},
         "--data int32 after --data string: every value of \"data\" has one type"},
        {{"--raw", "--json", "app", "get"}, "--raw and --json do not go together"},
        {{"--tree", "app", "get"}, "--tree takes at most a TARGET"},
        {{"--tree", "--raw"}, "--tree sends no message"},
        {{"--tree", "--at", "Window"}, "--tree sends no message"},
        {{"--tree", "--data", "int32:1"}, "--tree sends no message"},
        {{"-x", "app", "get"}, "unknown option \"-x\""},
        {{"--tre", "app", "get"}, "unknown option"},
        {{"--timeout=", "app", "get"}, "bad time-out"},
    };
    for (const Case& c : cases) {
        // Both are fresh for each case, so an error text left by an earlier case cannot satisfy
        // the search below.
        SendArguments out;
        std::string error;
        EXPECT_EQ(ParseSendArguments(c.args, &out, &error), zyl::kErrBadValue) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(SendArguments, UsageTextNamesEveryPart)
{
    std::string usage = SendUsage();
    // "\n  --  " looks for the line that explains the bare "--". The line feed and the spaces are
    // needed, because "--" alone would be found in any long option.
    for (const char* part :
         {"--timeout MICROSECONDS", "--raw", "TARGET", "COMMAND", "ROW", "rrange", "Exit status",
          "--at ROW", "--data TYPE:VALUE", "--tree [TARGET]", "--json", "--version", "--help, -h",
          "\n  --  ", "int64", "double"})
        EXPECT_NE(usage.find(part), std::string::npos) << part;
}

}  // namespace
