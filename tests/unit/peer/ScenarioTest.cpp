// The scenario parser: well-formed files give the model they describe; each kind of mistake
// is refused with the number of the line that holds it.
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "Scenario.h"
#include "testsupport/Files.h"
#include "testsupport/TempRuntimeDir.h"

namespace zyl::peer {
namespace {

// Feeds scenario text to the parser and checks either the model that comes out, with its windows,
// nested views, properties and fault rules, or the error and its line. Good input goes through
// ParseOk, which records a failure with the parser's own message; most bad input sits in one table
// run by a parameterized test. The load tests put files in a temporary directory to reach the
// missing-file and size-limit errors. Pattern matching with GlobMatch and the answer fault are
// checked at the end.
Scenario ParseOk(const std::string& text)
{
    Scenario scenario;
    ParseError error;
    status_t status = ParseScenario(text, &scenario, &error);
    EXPECT_EQ(status, kOk) << "line " << error.line << ": " << error.message;
    return scenario;
}

TEST(ScenarioParse, TreeOfWindowsViewsAndProperties)
{
    Scenario s = ParseOk(R"(# a comment line
app "Sample Peer"   # trailing comment
  prop Version int32 -3
  prop Owner string "tests \"quoted\"\tTab"
window "Document 1"
  prop Modified int32 0x10
  view Toolbar
    view "Open Button"
      prop Label string Open
    view Save
  view "Editor"

window ""
window Inspector
    view Table
silent
)");
    // The name is optional, so its presence is asserted before it is dereferenced.
    ASSERT_TRUE(s.appName);
    EXPECT_EQ(*s.appName, "Sample Peer");
    ASSERT_EQ(s.appProperties.size(), 2u);
    EXPECT_EQ(s.appProperties[0].name, "Version");
    EXPECT_EQ(std::get<int32_t>(s.appProperties[0].value), -3);
    EXPECT_EQ(std::get<std::string>(s.appProperties[1].value), "tests \"quoted\"\tTab");
    ASSERT_EQ(s.windows.size(), 3u);
    const WindowSpec& doc = s.windows[0];
    EXPECT_EQ(doc.title, "Document 1");
    EXPECT_EQ(doc.line, 5);
    ASSERT_EQ(doc.properties.size(), 1u);
    // Integers may be written in hexadecimal: 0x10 is 16.
    EXPECT_EQ(std::get<int32_t>(doc.properties[0].value), 16);
    ASSERT_EQ(doc.views.size(), 2u);
    EXPECT_EQ(doc.views[0].name, "Toolbar");
    // Open Button and Save share an indent of 4 below Toolbar at 2, so both are its children. The
    // deeper property between them belongs to Open Button and does not move Save.
    ASSERT_EQ(doc.views[0].children.size(), 2u);
    EXPECT_EQ(doc.views[0].children[0].name, "Open Button");
    ASSERT_EQ(doc.views[0].children[0].properties.size(), 1u);
    EXPECT_EQ(std::get<std::string>(doc.views[0].children[0].properties[0].value), "Open");
    EXPECT_EQ(doc.views[0].children[1].name, "Save");
    EXPECT_TRUE(doc.views[0].children[1].children.empty());
    EXPECT_EQ(doc.views[1].name, "Editor");
    // A quoted empty title is a valid title, unlike a window line with no title at all, which the
    // error table expects to be refused.
    EXPECT_EQ(s.windows[1].title, "");
    EXPECT_TRUE(s.windows[1].views.empty());
    // This view is indented by four where the others use two: only being deeper than the parent
    // counts, not the size of the step.
    ASSERT_EQ(s.windows[2].views.size(), 1u);
    EXPECT_EQ(s.windows[2].views[0].name, "Table");
    EXPECT_TRUE(s.silent);
    EXPECT_TRUE(s.faults.empty());
}

TEST(ScenarioParse, EmptyFileHasNoAppNameAndNoWindows)
{
    Scenario s = ParseOk("\n   \n# nothing\n");
    // No app line leaves the name unset, which is not the same as an empty name.
    EXPECT_FALSE(s.appName);
    EXPECT_TRUE(s.windows.empty());
    EXPECT_FALSE(s.silent);
}

TEST(ScenarioParse, ViewIndentedLessThanItsSiblingStillBelongsToTheNearestShallowerObject)
{
    // A sits at indent 4, A1 at 6 and B at 2. B is shallower than A, so A cannot hold it, and the
    // nearest object with a smaller indent is W at 0: W gets A and B, and A keeps A1.
    Scenario s = ParseOk("window W\n    view A\n      view A1\n  view B\n");
    ASSERT_EQ(s.windows[0].views.size(), 2u);
    EXPECT_EQ(s.windows[0].views[0].children.size(), 1u);
    EXPECT_EQ(s.windows[0].views[1].name, "B");
}

TEST(ScenarioParse, FaultActionsTargetsCommandsAndPaths)
{
    Scenario s = ParseOk(R"(fault drop PGET Title Window[1]
fault hang at window "Doc*" PCNT View
fault delay 250 * **
fault no-result at view Editor PGET InternalName
fault wrong-type at app PGET Name
fault not-understood SUIT -
fault exit PGET InternalName View[^2] Window["Main Window"]
fault exit 7 PEXE Do[1:2] Do[^3:4] Do[#0x2a] *[*] * "Odd Name"
)");
    ASSERT_EQ(s.faults.size(), 8u);
    using Form = SpecPattern::Form;

    const FaultRule& drop = s.faults[0];
    EXPECT_EQ(drop.action, FaultAction::Drop);
    EXPECT_EQ(drop.target, TargetKind::Any);
    ASSERT_TRUE(drop.command);
    EXPECT_EQ(*drop.command, kGetProperty);
    // A written path turns anyPath off; only then do the patterns in the path decide.
    EXPECT_FALSE(drop.anyPath);
    ASSERT_EQ(drop.path.size(), 2u);
    EXPECT_EQ(drop.path[0].form, Form::Direct);
    EXPECT_EQ(drop.path[0].property, "Title");
    EXPECT_EQ(drop.path[1].form, Form::Index);
    EXPECT_EQ(drop.path[1].property, "Window");
    EXPECT_EQ(drop.path[1].index, 1);

    EXPECT_EQ(s.faults[1].action, FaultAction::Hang);
    EXPECT_EQ(s.faults[1].target, TargetKind::Window);
    EXPECT_EQ(s.faults[1].targetName, "Doc*");
    EXPECT_EQ(*s.faults[1].command, kCountProperties);

    EXPECT_EQ(s.faults[2].action, FaultAction::Delay);
    EXPECT_EQ(s.faults[2].argument, 250);
    // In delay 250 * ** the first star stands in the command's place and leaves the command unset,
    // meaning any command. The double star after it is the path.
    EXPECT_FALSE(s.faults[2].command);
    ASSERT_EQ(s.faults[2].path.size(), 1u);
    EXPECT_EQ(s.faults[2].path[0].form, Form::AnyRun);

    EXPECT_EQ(s.faults[3].target, TargetKind::View);
    EXPECT_EQ(s.faults[3].targetName, "Editor");
    EXPECT_EQ(s.faults[4].target, TargetKind::App);
    EXPECT_EQ(s.faults[4].action, FaultAction::WrongType);

    EXPECT_EQ(s.faults[5].action, FaultAction::NotUnderstood);
    // The path - gives an empty path with anyPath off, so only an empty stack fits. Leaving the
    // path out sets anyPath instead, so the two must not be confused.
    EXPECT_FALSE(s.faults[5].anyPath);
    EXPECT_TRUE(s.faults[5].path.empty());

    const FaultRule& exit1 = s.faults[6];
    EXPECT_EQ(exit1.action, FaultAction::Exit);
    // An exit without a number uses code 1.
    EXPECT_EQ(exit1.argument, 1);
    ASSERT_EQ(exit1.path.size(), 3u);
    EXPECT_EQ(exit1.path[1].form, Form::ReverseIndex);
    // The caret goes into the form, and the index itself stays the positive number 2.
    EXPECT_EQ(exit1.path[1].index, 2);
    EXPECT_EQ(exit1.path[2].form, Form::Name);
    // The quotes inside the brackets mark a name rather than an index and are not part of the
    // stored text.
    EXPECT_EQ(exit1.path[2].name, "Main Window");

    const FaultRule& exit7 = s.faults[7];
    EXPECT_EQ(exit7.argument, 7);
    EXPECT_EQ(*exit7.command, FourCC("PEXE"));
    ASSERT_EQ(exit7.path.size(), 6u);
    EXPECT_EQ(exit7.path[0].form, Form::Range);
    EXPECT_EQ(exit7.path[0].index, 1);
    EXPECT_EQ(exit7.path[0].range, 2);
    EXPECT_EQ(exit7.path[1].form, Form::ReverseRange);
    EXPECT_EQ(exit7.path[1].index, 3);
    EXPECT_EQ(exit7.path[1].range, 4);
    EXPECT_EQ(exit7.path[2].form, Form::Id);
    // Ids accept hexadecimal too: 0x2a is 42.
    EXPECT_EQ(exit7.path[2].id, 42u);
    // A name followed by [*] fixes the property and leaves the kind open, here with * as the
    // property pattern as well. The bare * after it is a different form, AnyOne, and carries no
    // brackets.
    EXPECT_EQ(exit7.path[3].form, Form::AnyKind);
    EXPECT_EQ(exit7.path[3].property, "*");
    EXPECT_EQ(exit7.path[4].form, Form::AnyOne);
    EXPECT_EQ(exit7.path[5].form, Form::Direct);
    EXPECT_EQ(exit7.path[5].property, "Odd Name");
}

TEST(ScenarioParse, FaultWithoutPathMatchesAnyStack)
{
    Scenario s = ParseOk("fault hang SUIT\n");
    ASSERT_EQ(s.faults.size(), 1u);
    EXPECT_TRUE(s.faults[0].anyPath);
}

TEST(ScenarioParse, LimitsAreAcceptedAtTheirEdge)
{
    // Each value is the last one allowed. The error table holds the first ones beyond: a delay of
    // 60001, an exit code of 256 and the integer 2147483648.
    Scenario s = ParseOk("fault delay 60000 PGET\nfault exit 255 PGET\nfault exit 0 PGET\n"
                         "window W\n  prop Low int32 -2147483648\n  prop High int32 2147483647\n");
    EXPECT_EQ(s.faults[0].argument, kMaxDelayMs);
    EXPECT_EQ(s.faults[1].argument, 255);
    EXPECT_EQ(s.faults[2].argument, 0);
    EXPECT_EQ(std::get<int32_t>(s.windows[0].properties[0].value), INT32_MIN);
    EXPECT_EQ(std::get<int32_t>(s.windows[0].properties[1].value), INT32_MAX);
}

TEST(ScenarioParse, ViewsNestUpToTheDepthLimit)
{
    std::string text = "window W\n";
    for (int depth = 1; depth <= kMaxViewDepth; ++depth)
        text += std::string(size_t(depth) * 2, ' ') + "view V" + std::to_string(depth) + "\n";
    // The text is parsed at exactly the limit first, so the failure below can only come from the
    // one view added after it.
    ParseOk(text);
    text += std::string(size_t(kMaxViewDepth + 1) * 2, ' ') + "view TooDeep\n";
    Scenario s;
    ParseError error;
    EXPECT_EQ(ParseScenario(text, &s, &error), kErrBadValue);
    // The view too many is at depth kMaxViewDepth + 1, hence one line further down.
    EXPECT_EQ(error.line, kMaxViewDepth + 2);
    EXPECT_NE(error.message.find("nest"), std::string::npos) << error.message;
}

struct BadCase {
    const char* text;
    // Counted from 1, and naming the line with the mistake even when the lines before it are good.
    int line;
    const char* message;  // a part of the error text
};

// PrintToString quotes the text and escapes its newlines and tabs, so a case stays readable on one
// line of output.
void PrintTo(const BadCase& c, std::ostream* os)
{
    *os << ::testing::PrintToString(std::string(c.text));
}

class ScenarioSyntaxError : public ::testing::TestWithParam<BadCase> {};

TEST_P(ScenarioSyntaxError, IsRefusedWithItsLine)
{
    const BadCase& c = GetParam();
    Scenario s;
    ParseError error;
    EXPECT_EQ(ParseScenario(c.text, &s, &error), kErrBadValue);
    EXPECT_EQ(error.line, c.line) << error.message;
    // Only a part of the message is compared, so its wording can grow as long as the telling words
    // remain.
    EXPECT_NE(error.message.find(c.message), std::string::npos) << "got: " << error.message;
    // Nothing of a refused file is kept.
    EXPECT_TRUE(s.windows.empty());
    EXPECT_FALSE(s.appName);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScenarioSyntaxError,
    ::testing::Values(
        BadCase{"app A\nwindw W\n", 2, "unknown keyword windw"},
        BadCase{"window W\n\tview V\n", 2, "tabs"},
        BadCase{"  window W\n", 1, "beginning of a line"},
        BadCase{"app A\n  fault drop PGET\n", 2, "beginning of a line"},
        BadCase{"app A\napp B\n", 2, "named twice (first on line 1)"},
        BadCase{"view V\n", 1, "must be indented"},
        BadCase{"prop P int32 1\n", 1, "must be indented"},
        BadCase{"fault drop PGET\n  view V\n", 2, "must be indented"},
        BadCase{"app A\n  view V\n", 2, "not in the application"},
        BadCase{"window W\n  prop P int32 1\n    view V\n", 3, "nested in a property"},
        BadCase{"window\n", 1, "window needs a title"},
        BadCase{"window Two Words\n", 1, "quote a name"},
        BadCase{"window W\n  view \"Open\n", 2, "unterminated string"},
        BadCase{"window \"a\\qb\"\n", 1, "unknown escape"},
        BadCase{"window \"a\\x4\"\n", 1, "two hexadecimal digits"},
        BadCase{"window a\"b\n", 1, "unterminated string"},
        BadCase{"window \"a\"b\n", 1, "after the string"},
        BadCase{"window W\n  prop P float 1\n", 2, "string or int32"},
        BadCase{"window W\n  prop P int32 2147483648\n", 2, "32-bit"},
        BadCase{"window W\n  prop P int32 12x\n", 2, "32-bit"},
        BadCase{"window W\n  prop P int32\n", 2, "write prop NAME"},
        BadCase{"window W\n  prop P int32 1\n  prop P string x\n", 3,
                "defined twice (first on line 2)"},
        BadCase{"window W\n  prop Title string x\n", 2, "standard property"},
        BadCase{"app A\n  prop Name string x\n", 2, "standard property"},
        BadCase{"window W\n  view V\n    prop InternalName string x\n", 3, "standard property"},
        BadCase{"silent now\n", 1, "silent takes nothing"},
        BadCase{"fault\n", 1, "needs an action"},
        BadCase{"fault explode PGET\n", 1, "unknown fault action explode"},
        BadCase{"fault delay PGET\n", 1, "delay needs a time"},
        BadCase{"fault delay 60001 PGET\n", 1, "delay needs a time"},
        BadCase{"fault delay -1 PGET\n", 1, "delay needs a time"},
        BadCase{"fault exit 256 PGET\n", 1, "exit code"},
        BadCase{"fault drop\n", 1, "needs a command"},
        BadCase{"fault drop PGETX\n", 1, "four characters"},
        BadCase{"fault drop at PGET\n", 1, "at needs app"},
        BadCase{"fault drop at window\n", 1, "needs a name"},
        BadCase{"fault drop PGET - Name\n", 1, "stands alone"},
        BadCase{"fault drop PGET Window[\n", 1, "bad specifier"},
        BadCase{"fault drop PGET Window[]\n", 1, "nothing between"},
        BadCase{"fault drop PGET Window[x]\n", 1, "signed 32-bit"},
        BadCase{"fault drop PGET Window[1:]\n", 1, "INDEX:RANGE"},
        BadCase{"fault drop PGET Window[#-1]\n", 1, "unsigned 32-bit"},
        BadCase{"fault drop PGET Window[1]x\n", 1, "bad specifier"},
        BadCase{"fault drop PGET [1]\n", 1, "no property name"},
        BadCase{"fault drop PGET Window[\"a\"b]\n", 1, "text after the name"},
        BadCase{"window W\nwindow V\n  view A\nwindow \"x\n", 4, "unterminated"}));

TEST(ScenarioParse, NulByteIsRefusedWithItsLine)
{
    // The length is given because a constructor from a plain C string would stop at the NUL. The
    // 18 bytes are 6 for the app line, 1 for the empty line and 11 for the window line, NUL and
    // newline included. The case table cannot hold this input, since its text is a C string.
    const std::string text("app A\n\nwindow W\0X\n", 18);
    Scenario s;
    ParseError error;
    EXPECT_EQ(ParseScenario(text, &s, &error), kErrBadValue);
    EXPECT_EQ(error.line, 3);
    EXPECT_NE(error.message.find("NUL"), std::string::npos) << error.message;
}

TEST(ScenarioLoad, ReadsAFileAndReportsAMissingOne)
{
    zyl::test::TempRuntimeDir dir;
    ASSERT_TRUE(dir.Ok()) << dir.Error();
    std::string path = dir.File("s.scn");
    ASSERT_TRUE(zyl::test::WriteFile(path, "app \"From File\"\nwindow W\n"));
    Scenario s;
    ParseError error;
    ASSERT_EQ(LoadScenario(path, &s, &error), kOk) << error.message;
    EXPECT_EQ(*s.appName, "From File");

    EXPECT_EQ(LoadScenario(dir.File("missing.scn"), &s, &error), kErrIo);
    EXPECT_EQ(error.line, 0);
    EXPECT_NE(error.message.find("missing.scn"), std::string::npos);
}

TEST(ScenarioLoad, RefusesAFileOverTheSizeLimit)
{
    zyl::test::TempRuntimeDir dir;
    ASSERT_TRUE(dir.Ok()) << dir.Error();
    std::string path = dir.File("big.scn");
    // Newlines alone make a valid, empty scenario, so size is the only thing that can be wrong
    // with this file.
    ASSERT_TRUE(zyl::test::WriteFile(path, std::string(kMaxScenarioBytes + 1, '\n')));
    Scenario s;
    ParseError error;
    EXPECT_EQ(LoadScenario(path, &s, &error), kErrTooLarge);
    // The same path again with one byte less, exactly the limit, which must load.
    ASSERT_TRUE(zyl::test::WriteFile(path, std::string(kMaxScenarioBytes, '\n')));
    EXPECT_EQ(LoadScenario(path, &s, &error), kOk) << error.message;
}

TEST(ScenarioLoad, SampleScenarioParses)
{
    Scenario s;
    ParseError error;
    // Reads the sample from the source tree, so changing its application name or its number of
    // windows means changing the checks below.
    ASSERT_EQ(LoadScenario(zyl::test::SourcePath("tests/peer/scenarios/sample.scn"), &s, &error),
              kOk)
        << error.line << ": " << error.message;
    EXPECT_EQ(*s.appName, "Sample Peer");
    EXPECT_EQ(s.windows.size(), 2u);
}

struct GlobCase {
    const char* pattern;
    const char* text;
    bool matches;
};

// Prints pattern and text in place of the two raw pointers of the struct.
void PrintTo(const GlobCase& c, std::ostream* os)
{
    *os << c.pattern << " vs " << c.text;
}

class Glob : public ::testing::TestWithParam<GlobCase> {};

TEST_P(Glob, Matches)
{
    EXPECT_EQ(GlobMatch(GetParam().pattern, GetParam().text), GetParam().matches)
        << GetParam().pattern << " vs " << GetParam().text;
}

// The pattern must cover the whole text, and case counts. In *ment ? against Document 1 the star
// takes Docu and the question mark takes the 1; Document 12 leaves a 2 over and fails. In a*b*c
// against aXbYbZc the later star must be able to run past the second b to reach the c.
INSTANTIATE_TEST_SUITE_P(
    Cases, Glob,
    ::testing::Values(GlobCase{"*", "", true}, GlobCase{"*", "anything", true},
                      GlobCase{"", "", true}, GlobCase{"", "a", false},
                      GlobCase{"Doc*", "Document 1", true}, GlobCase{"Doc*", "A Document", false},
                      GlobCase{"*ment ?", "Document 1", true},
                      GlobCase{"*ment ?", "Document 12", false}, GlobCase{"a*b*c", "aXbYbZc", true},
                      GlobCase{"a*b*c", "aXbYbZ", false}, GlobCase{"Title", "title", false}));

// The answer fault carries its value: a quoted string, or a number for an int32.
TEST(ScenarioParse, AnswerFaultsCarryTheirValue)
{
    // The form of the value picks its type: a bare number becomes an int32 and a quoted string
    // stays a string. The doubled backslash puts a backslash and an n into the text, which the
    // parser turns into one newline.
    Scenario s = ParseOk("fault answer 2147483647 PCNT Window\n"
                         "fault answer -2 PCNT View **\n"
                         "fault answer \"v\\n\" PGET InternalName **\n");
    ASSERT_EQ(s.faults.size(), 3u);
    EXPECT_EQ(s.faults[0].action, FaultAction::Answer);
    // std::get throws when the variant holds the other type, so each of these lines checks the
    // type along with the value.
    EXPECT_EQ(std::get<int32_t>(s.faults[0].answer), 2147483647);
    EXPECT_EQ(std::get<int32_t>(s.faults[1].answer), -2);
    EXPECT_EQ(std::get<std::string>(s.faults[2].answer), "v\n");
    EXPECT_EQ(*s.faults[2].command, kGetProperty);

    // Three ways to have no usable value: nothing at all, a command standing where the value
    // belongs, and a number one above INT32_MAX. All give the same message.
    for (const char* bad : {"fault answer\n", "fault answer PCNT Window\n",
                            "fault answer 2147483648 PCNT Window\n"}) {
        Scenario out;
        ParseError error;
        EXPECT_EQ(ParseScenario(bad, &out, &error), kErrBadValue) << bad;
        EXPECT_NE(error.message.find("answer needs a value"), std::string::npos) << error.message;
    }
}

}  // namespace
}  // namespace zyl::peer
