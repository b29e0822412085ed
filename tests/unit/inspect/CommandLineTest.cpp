// "Copy as command": the vantrel-send line for a request, which vantrel-send's own parser
// reads back to the same request; and the values a property is set with.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommandLine.h"
#include "InspectArguments.h"
#include "PropertyList.h"
#include "ScreenFrame.h"
#include "SendArguments.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"
#include "messaging/PropertyInfo.h"

namespace {

using namespace zyl::vantrel;

// Checks the text forms of requests and replies: a request written as a shell line, then split and
// parsed back; property values read from text and rendered to it; suites condensed into property
// rows; nested frames added up; start arguments parsed. The tests call free functions on rows and
// messages built in place and share no state. Specifier kinds appear as bare numbers:
// SendCommandLine prints 1 as the property alone, 2 as index, 3 as rindex and 6 as name.
TEST(CommandLineTest, WordsAreQuotedForTheShellOnlyWhenTheyMustBe)
{
    struct Case {
        const char* word;
        const char* quoted;
    };
    // An empty word must become '' or the shell would drop the argument. An apostrophe cannot
    // stand inside single quotes, so the quotes close, a backslash carries it, and they open
    // again: it's becomes 'it'\''s'. Colons need no quoting, which keeps plain specifiers
    // readable.
    const Case cases[] = {
        {"Window:index:0", "Window:index:0"},
        {"string:hello", "string:hello"},
        {"", "''"},
        {"View:name:Demo Notes", "'View:name:Demo Notes'"},
        {"it's", "'it'\\''s'"},
        {"$HOME", "'$HOME'"},
        {"'PGET'", "''\\''PGET'\\'''"},
        {"a;b", "'a;b'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShellQuote(c.word), c.quoted) << c.word;
}

TEST(CommandLineTest, TheLineNamesTheRequestExactly)
{
    const std::vector<SpecifierRow> rows = {
        {"Window", 2, "0"}, {"View", 6, "Demo Notes"}, {"View", 3, "1"}, {"Text", 1, ""}};
    // Options come first, then the pid, the command word and the rows. Quoting is per word, so
    // only the row with a blank in its value is quoted.
    EXPECT_EQ(SendCommandLine(4242, zyl::kGetProperty, rows, {}, false),
              "vantrel-send 4242 get Window:index:0 'View:name:Demo Notes' View:rindex:1 Text");
    EXPECT_EQ(
        SendCommandLine(4242, zyl::kSetProperty, {{"Beeps", 1, ""}}, {DataValue(int32_t(7))}, true),
        "vantrel-send --json --data int32:7 4242 set Beeps");
    EXPECT_EQ(SendCommandLine(1, zyl::kGetSupportedSuites, {}, {}, false), "vantrel-send 1 suites");
    // The quotes around Tbep belong to the word that vantrel-send reads, so they must themselves
    // survive the shell: 'Tbep' is written as ''\''Tbep'\'''. The data word is quoted whole, its
    // type prefix included.
    EXPECT_EQ(SendCommandLine(1, zyl::FourCC("Tbep"), {}, {DataValue(std::string("a b"))}, false),
              "vantrel-send --data 'string:a b' 1 ''\\''Tbep'\\'''");
    // A row that begins with a dash comes after "--", so it is not read as an option.
    EXPECT_EQ(SendCommandLine(5, zyl::kGetProperty, {{"-odd", 1, ""}}, {}, false),
              "vantrel-send -- 5 get -odd");
    // Aimed at a messenger: its rows are --at rows, the request's own rows the positional ones.
    EXPECT_EQ(SendCommandLine(9, zyl::kGetProperty, {{"Label", 1, ""}}, {}, false,
                              {{"Window", 2, "0"}, {"View", 6, "Demo Notes"}}),
              "vantrel-send --at Window:index:0 --at 'View:name:Demo Notes' 9 get Label");
    EXPECT_EQ(SendCommandLine(9, zyl::kGetSupportedSuites, {}, {}, true, {{"Window", 3, "0"}}),
              "vantrel-send --json --at Window:rindex:0 9 suites");
}

// Splits a line as a POSIX shell splits these words: blanks between, single quotes literal,
// a backslash outside quotes taking the next character as it is.
std::vector<std::string> ShellWords(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    // Tells an empty quoted word from no word at all: '' yields an empty string, while two blanks
    // in a row yield nothing.
    bool inWord = false;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Tested before the backslash and the blank, so both are ordinary characters between
        // quotes.
        if (quoted) {
            if (c == '\'')
                quoted = false;
            else
                word += c;
        } else if (c == '\'') {
            quoted = true;
            inWord = true;
        } else if (c == '\\' && i + 1 < line.size()) {
            // Stepping over the escaped character keeps \' from opening a quoted part. A backslash
            // at the very end of the line has nothing to take and falls through to the last branch
            // as itself.
            word += line[++i];
            inWord = true;
        } else if (c == ' ') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no blank after it, so it is stored here.
    if (inWord)
        words.push_back(word);
    return words;
}

TEST(CommandLineTest, VantrelSendReadsTheLineBackToTheSameRequest)
{
    // The values hold what could confuse a parser: an apostrophe, a blank, a colon after the two
    // that separate property, kind and value, a dash, and a number in hexadecimal. They must come
    // back as the same text, so 0x1F may not turn into 31.
    const std::vector<SpecifierRow> rows = {
        {"Window", 6, "it's: here"}, {"View", 4, "1-3"}, {"View", 7, "0x1F"}, {"Label", 1, ""}};
    const std::vector<DataValue> data = {DataValue(std::string("new: 'text'"))};
    const std::vector<SpecifierRow> at = {{"Window", 6, "-a 'b'"}, {"View", 2, "2"}};
    // One command has a word of its own; the other is a bare code with an apostrophe among its
    // four characters, so quotes nest inside quotes on the line.
    for (uint32_t command : {zyl::kSetProperty, zyl::FourCC("Zq'z")}) {
        for (bool aimed : {false, true}) {
            const std::string line = SendCommandLine(77, command, rows, data, false,
                                                     aimed ? at : std::vector<SpecifierRow>{});
            std::vector<std::string> words = ShellWords(line);
            ASSERT_FALSE(words.empty());
            EXPECT_EQ(words[0], "vantrel-send");
            // The parser takes the arguments without the program's name.
            words.erase(words.begin());
            SendArguments parsed;
            std::string error;
            ASSERT_EQ(ParseSendArguments(words, &parsed, &error), zyl::kOk)
                << line << ": " << error;
            EXPECT_EQ(parsed.pid, 77);
            EXPECT_EQ(parsed.command, command);
            // The size is asserted, not just expected, because the loop below indexes both lists
            // by it.
            ASSERT_EQ(parsed.rows.size(), rows.size());
            for (size_t i = 0; i < rows.size(); ++i) {
                EXPECT_EQ(parsed.rows[i].property, rows[i].property);
                EXPECT_EQ(parsed.rows[i].kind, rows[i].kind);
                EXPECT_EQ(parsed.rows[i].value, rows[i].value);
            }
            ASSERT_EQ(parsed.data.size(), 1U);
            // Checks the type too: std::get throws if the value came back as something other than
            // a string.
            EXPECT_EQ(std::get<std::string>(parsed.data[0]), "new: 'text'");
            // Unaimed, the line must yield no --at rows, and the loop below then does not run.
            ASSERT_EQ(parsed.at.size(), aimed ? at.size() : 0U) << line;
            for (size_t i = 0; i < parsed.at.size(); ++i) {
                EXPECT_EQ(parsed.at[i].property, at[i].property);
                EXPECT_EQ(parsed.at[i].kind, at[i].kind);
                EXPECT_EQ(parsed.at[i].value, at[i].value);
            }
        }
    }
}

TEST(PropertyValueTest, ASetValueIsReadAsThePropertysType)
{
    struct Case {
        zyl::type_code type;
        const char* text;
        bool ok;
    };
    // Numbers may have blanks around them but nothing else after them, and must fit their type:
    // 99999999999 is beyond the int32 limit of 2147483647. A rectangle needs exactly four numbers,
    // with or without parentheses. A messenger cannot be set from the text here.
    const Case cases[] = {
        {zyl::kStringType, "any text: at all", true},
        {zyl::kStringType, "", true},
        {zyl::kInt32Type, " 12 ", true},
        {zyl::kInt32Type, "12x", false},
        {zyl::kInt32Type, "99999999999", false},
        {zyl::kBoolType, "true", true},
        {zyl::kBoolType, "yes", false},
        {zyl::kRectType, "10, 20, 110, 40", true},
        {zyl::kRectType, "(1, 2, 3, 4)", true},
        {zyl::kRectType, "1, 2, 3", false},
        {zyl::kRectType, "1 2 3 4 5", false},
        {kInt64Type, "-5", true},
        {kDoubleType, "1.5", true},
        {zyl::kMessengerType, "x", false},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so a field or an error left by an earlier one cannot count for this
        // one.
        zyl::Message msg;
        std::string error;
        EXPECT_EQ(AddTypedValue(&msg, c.type, c.text, &error), c.ok) << c.text;
        // The outcomes exclude each other: success adds the field and leaves the error empty,
        // failure adds no field and gives an error.
        EXPECT_EQ(msg.HasField("data"), c.ok) << c.text;
        EXPECT_EQ(error.empty(), c.ok) << c.text;
    }
    zyl::Message msg;
    std::string error;
    ASSERT_TRUE(AddTypedValue(&msg, zyl::kRectType, "10, 20, 110, 40", &error));
    zyl::Rect r;
    ASSERT_EQ(msg.FindRect("data", &r), zyl::kOk);
    // The four numbers are edges, not a corner and a size: 10 to 110 across and 20 to 40 down.
    EXPECT_EQ(r, zyl::Rect(10, 20, 110, 40));
}

TEST(PropertyValueTest, ValuesAreRenderedInFull)
{
    zyl::Message reply(zyl::kReply);
    ASSERT_EQ(reply.AddRect("result", zyl::Rect(40, 40, 440, 360)), zyl::kOk);
    zyl::type_code type = 0;
    // Starts as true so that the check below proves the call cleared it.
    bool refused = true;
    // The size follows the edges: 440 - 40 = 400 by 360 - 40 = 320. The literal is split after the
    // multiplication sign because a hex escape would otherwise swallow the digits of 320.
    EXPECT_EQ(ReplyValueText(reply, &type, &refused), "(40, 40, 440, 360) 400\xC3\x97"
                                                      "320");
    EXPECT_EQ(type, zyl::kRectType);
    EXPECT_FALSE(refused);
    // The text to edit leaves out the parentheses and the size, which gives a form AddTypedValue
    // accepts.
    EXPECT_EQ(EditText(reply), "40, 40, 440, 360");

    zyl::Message list(zyl::kReply);
    ASSERT_EQ(list.AddString("result", "a"), zyl::kOk);
    ASSERT_EQ(list.AddString("result", "b \"c\""), zyl::kOk);
    // Several values under one name become a bracketed list. Quotes inside a string are not
    // escaped, so this text is for reading, not for parsing back.
    EXPECT_EQ(ReplyValueText(list, &type, &refused), "[\"a\", \"b \"c\"\"]");

    zyl::Message messenger(zyl::kReply);
    ASSERT_EQ(messenger.AddMessenger("result", zyl::Messenger(12, 99, 5)), zyl::kOk);
    EXPECT_EQ(ReplyValueText(messenger, &type, &refused), "messenger pid 12 token 5");

    zyl::Message refusal(zyl::kMessageNotUnderstood);
    ASSERT_EQ(refusal.AddInt32("error", zyl::kErrBadIndex), zyl::kOk);
    ASSERT_EQ(refusal.AddString("message", "no view 9"), zyl::kOk);
    const std::string text = ReplyValueText(refusal, &type, &refused);
    EXPECT_TRUE(refused);
    // A search from the end limited to position 0 matches only a prefix. The wording between this
    // prefix and the message is left open.
    EXPECT_EQ(text.rfind("refused: ", 0), 0U) << text;
    EXPECT_NE(text.find(": no view 9"), std::string::npos) << text;
}

TEST(PropertyValueTest, EachPropertyIsListedOnceWithWhatItsDirectEntriesAllow)
{
    zyl::PropertyEntry note;
    note.name = "Note";
    note.commands[0] = zyl::kCountProperties;
    note.specifiers[0] = zyl::kDirectSpecifier;
    note.usage = "the number of notes";
    // A second entry under the same name, with other commands and another specifier, to be merged
    // into one row with the first.
    zyl::PropertyEntry noteByIndex;
    noteByIndex.name = "Note";
    noteByIndex.commands[0] = zyl::kGetProperty;
    noteByIndex.commands[1] = zyl::kSetProperty;
    noteByIndex.specifiers[0] = zyl::kIndexSpecifier;
    zyl::PropertyEntry beep;
    beep.name = "Beep";
    beep.commands[0] = zyl::kExecuteProperty;
    beep.specifiers[0] = zyl::kDirectSpecifier;
    zyl::PropertyEntry text;
    text.name = "Text";
    text.commands[0] = zyl::kGetProperty;
    text.commands[1] = zyl::kSetProperty;
    text.types[0] = zyl::kStringType;
    zyl::Message suites(zyl::kReply);
    ASSERT_EQ(zyl::AddSuite(&suites, "suite/vnd.Zyl-Tarn-demo",
                            zyl::PropertyInfo({note, noteByIndex, beep})),
              zyl::kOk);
    ASSERT_EQ(zyl::AddSuite(&suites, "suite/vnd.Zyl-text-control", zyl::PropertyInfo({text})),
              zyl::kOk);
    const std::vector<PropertyRow> rows = PropertiesFromSuites(suites);
    // Four entries give three rows, in the order they were added, across both suites.
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0].name, "Note");
    EXPECT_EQ(rows[0].suite, "suite/vnd.Zyl-Tarn-demo");
    // The words join both Note entries, so they cannot show which command goes with which
    // specifier; the flags checked below can.
    EXPECT_EQ(CommandWords(rows[0].commands), "count get set");
    EXPECT_EQ(KindWords(rows[0].kinds), "direct index");
    // Get and set take an index only: by the direct specifier a note is only counted.
    EXPECT_FALSE(rows[0].gettable);
    EXPECT_FALSE(rows[0].settable);
    EXPECT_TRUE(rows[0].countable);
    EXPECT_TRUE(rows[1].action);
    EXPECT_FALSE(rows[1].gettable);
    // No kinds listed: every kind, the direct one too.
    EXPECT_TRUE(rows[2].gettable);
    EXPECT_TRUE(rows[2].settable);
    EXPECT_EQ(KindWords(rows[2].kinds), "any");
    EXPECT_EQ(SetType(rows[2]), zyl::kStringType);
}

TEST(ScreenFrameTest, AViewsFrameAddsTheCornersOnTheWayDown)
{
    zyl::Rect frame;
    // The window at (40, 40), a view at (10, 5) in it, a button at (2, 3) in that view.
    ASSERT_TRUE(CombineFrames(
        {zyl::Rect(40, 40, 440, 360), zyl::Rect(10, 5, 210, 105), zyl::Rect(2, 3, 62, 23)},
        &frame));
    // Left is 40 + 10 + 2 = 52 and top is 40 + 5 + 3 = 48. The size is the innermost frame's own,
    // 60 by 20, which puts the far corner at (112, 68).
    EXPECT_EQ(frame, zyl::Rect(52, 48, 112, 68));
    EXPECT_FALSE(CombineFrames({}, &frame));
    // The last frame runs from 5 to 5 across, so it has no width and there is nothing to show.
    EXPECT_FALSE(CombineFrames({zyl::Rect(0, 0, 10, 10), zyl::Rect(5, 5, 5, 20)}, &frame));
}

TEST(InspectArgumentsTest, APidAndRowsSayWhereToStart)
{
    struct Case {
        std::vector<std::string> args;
        bool ok;
        pid_t pid;
        size_t rows;
        const char* name = "";
    };
    // Digits alone are a pid and anything else is an application's name, so 12a is a name. Exactly
    // one of the two must be given, even with --at rows. A number that is zero or out of range is
    // refused rather than taken as a name.
    const Case cases[] = {
        {{}, true, 0, 0},
        {{"123"}, true, 123, 0},
        {{"--at", "Window:index:0", "--at=View:name:Main", "123"}, true, 123, 2},
        {{"--at", "Window:name:Demo Notes", "--", "vantrel-demo"}, true, 0, 1, "vantrel-demo"},
        {{"--", "--at"}, true, 0, 0, "--at"},  // after "--" a name may look like an option
        {{"12a"}, true, 0, 0, "12a"},
        {{"--at", "Window:index:0"}, false, 0, 0},
        {{"1", "2"}, false, 0, 0},
        {{"--", ""}, false, 0, 0},
        {{"--bogus"}, false, 0, 0},
        {{"--at"}, false, 0, 0},
        {{"0"}, false, 0, 0},
        {{"99999999999"}, false, 0, 0},
    };
    for (const Case& c : cases) {
        InspectArguments parsed;
        std::string error;
        const zyl::status_t status = ParseInspectArguments(c.args, &parsed, &error);
        EXPECT_EQ(status == zyl::kOk, c.ok) << (c.args.empty() ? "" : c.args[0]) << error;
        // The parsed result is compared only after success; a refusal has to explain itself
        // instead.
        if (c.ok) {
            EXPECT_EQ(parsed.start.pid, c.pid);
            EXPECT_EQ(parsed.start.rows.size(), c.rows);
            EXPECT_EQ(parsed.appName, c.name);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

}  // namespace
