// Building the message from the rows: the command, the specifiers bottom row first, the
// records of kinds 3, 4, 5 and 7 field by field, the value-text parsers and the error lines.
// Rows are filled in the building thread before the window is shown.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "MessageBuilder.h"
#include "PanelFixture.h"

namespace sendpanel_test {
namespace {

using zyl::Message;

// Positions of the kinds in a row's pop-up.
int32_t PopUpIndex(uint32_t kind)
{
    // The array lists the kinds in pop-up order, which is not numeric: kind 6 stands third, so
    // PopUpIndex(6) is 2 and PopUpIndex(3) is 3. The loop's bound of 7 must follow the array's
    // length.
    constexpr uint32_t kOrder[] = {1, 2, 6, 3, 4, 5, 7};
    for (int32_t i = 0; i < 7; ++i) {
        if (kOrder[i] == kind)
            return i;
    }
    // AddRow hands the result straight to ItemAt, so it must be called with one of the seven kinds
    // above.
    return -1;
}

// Comparing flattened bytes compares two messages as a whole, so the tests need not name the
// fields they expect to be absent.
std::string Flat(const Message& msg)
{
    std::string bytes;
    msg.Flatten(&bytes);
    return bytes;
}

// What `action` writes to standard output.
std::string CapturedOutput(const std::function<void()>& action)
{
    // Flushed so that text still buffered from earlier does not count as output of the action.
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    action();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

// Gives each test an open panel and its content view. Tests fill rows through the same controls a
// user would touch, build the message, and compare it with one put together by hand or by the
// command-line client's functions.
class BuildTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        // A fatal failure in the base class's SetUp returns from that function only, so it has to
        // be asked for here before a panel is opened.
        if (HasFatalFailure())
            return;
        fPanel = Open();
        fView = ContentOf(fPanel);
    }

    // Appends a row with these contents, as a user would leave it.
    void AddRow(const char* property, uint32_t kind, const char* value)
    {
        fView->AddSpecView();
        // AddSpecView appends at the bottom, so the last row is the new one.
        SpecView* row = fView->Rows().back();
        row->PropertyField()->SetText(property);
        row->ValueField()->SetText(value);
        // The kind is set through the pop-up's marked item, and the check below confirms that
        // PopUpIndex agrees with the real menu. A failed ASSERT leaves this helper but does not
        // stop the test that called it.
        row->KindField()->Menu()->ItemAt(PopUpIndex(kind))->SetMarked(true);
        ASSERT_EQ(row->Kind(), kind);
    }

    // Removes every row, then appends the one given.
    void SetOnlyRow(const char* property, uint32_t kind, const char* value)
    {
        // RemoveSpecView is repeated until no row is left, so the table-driven tests can call this
        // again for each case.
        while (!fView->Rows().empty())
            fView->RemoveSpecView();
        AddRow(property, kind, value);
    }

    // Builds the message and returns what went to standard output meanwhile.
    std::string Build(Message* msg)
    {
        return CapturedOutput([&] { fView->BuildMessage(msg); });
    }

    SendPanel* fPanel = nullptr;
    SendView* fView = nullptr;
};

TEST_F(BuildTest, WithoutRowsTheMessageCarriesTheCommandAlone)
{
    zyl::Menu* menu = fView->CommandMenu();
    ASSERT_NE(menu, nullptr);
    // Goes through the whole command menu: the code stored in the marked item must become the
    // message's what, with no fields beside it.
    for (int32_t i = 0; i < menu->CountItems(); ++i) {
        menu->ItemAt(i)->SetMarked(true);
        Message msg;
        EXPECT_EQ(Build(&msg), "");
        EXPECT_EQ(msg.what, menu->ItemAt(i)->Command());
        EXPECT_FALSE(msg.HasSpecifiers());
        EXPECT_EQ(msg.CountNames(zyl::kAnyType), 0);
    }
}

TEST_F(BuildTest, RowsGoOnTheStackBottomRowFirst)
{
    // The title of the target's first window: "Window" index 0 on top, "Title" below it.
    AddRow("Window", zyl::kIndexSpecifier, "0");
    // Rows are read top-down by the user as "Window 0, its Title".
    AddRow("Title", zyl::kDirectSpecifier, "");
    Message msg;
    EXPECT_EQ(Build(&msg), "");

    Message expected(zyl::kGetProperty);
    // The specifier added last is the current one. "Title" therefore goes in first and "Window"
    // second, the reverse of the rows on screen.
    ASSERT_EQ(zyl::kOk, expected.AddSpecifier("Title"));
    ASSERT_EQ(zyl::kOk, expected.AddSpecifier("Window", 0));
    EXPECT_EQ(Flat(msg), Flat(expected));

    // The receiver resolves the top row first.
    int32_t index = -1;
    Message current;
    int32_t what = 0;
    const char* property = nullptr;
    ASSERT_EQ(msg.GetCurrentSpecifier(&index, &current, &what, &property), zyl::kOk);
    // GetCurrentSpecifier returns the kind as a signed number while the constants are unsigned,
    // hence the cast.
    EXPECT_EQ(what, int32_t(zyl::kIndexSpecifier));
    EXPECT_STREQ(property, "Window");
}

struct KindCase {
    uint32_t kind;
    const char* value;
    // The record's fields beyond "property", in order.
    std::vector<std::pair<const char*, int32_t>> fields;
};

// A record that the messaging services build themselves (kinds 1, 2, 6) is compared as a
// whole; the others are checked field by field too.
TEST_F(BuildTest, EachKindAddsItsRecord)
{
    // The "range" field holds the second number as typed, not a length: "1 - 5" gives index 1 and
    // range 5. An ID is stored as a signed 32-bit field with its bits kept, so 4294967295 is read
    // back as -1.
    const KindCase cases[] = {
        {zyl::kDirectSpecifier, "whatever it holds", {}},
        {zyl::kIndexSpecifier, "12", {}},
        {zyl::kNameSpecifier, "Notes", {}},
        {zyl::kReverseIndexSpecifier, " -7 ", {{"index", -7}}},
        {zyl::kRangeSpecifier, "1 - 5", {{"index", 1}, {"range", 5}}},
        {zyl::kReverseRangeSpecifier, "-2 - -1", {{"index", -2}, {"range", -1}}},
        {zyl::kIdSpecifier, "0x1F", {{"id", 31}}},
        {zyl::kIdSpecifier, "4294967295", {{"id", int32_t(0xFFFFFFFFu)}}},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " \"" + c.value + "\"");
        SetOnlyRow("Prop", c.kind, c.value);
        Message msg;
        EXPECT_EQ(Build(&msg), "");

        // The same bytes as the command-line client builds for this row.
        Message expected(zyl::kGetProperty);
        ASSERT_EQ(AddRowSpecifier(&expected, c.kind, "Prop", c.value), zyl::kOk);
        EXPECT_EQ(Flat(msg), Flat(expected));

        Message record;
        ASSERT_EQ(msg.FindMessage(zyl::kSpecifiersField, 0, &record), zyl::kOk);
        EXPECT_EQ(record.what, c.kind);
        std::string property;
        ASSERT_EQ(record.FindString(zyl::kPropertyField, &property), zyl::kOk);
        EXPECT_EQ(property, "Prop");
        if (c.kind == zyl::kReverseIndexSpecifier || c.kind == zyl::kRangeSpecifier ||
            c.kind == zyl::kReverseRangeSpecifier || c.kind == zyl::kIdSpecifier) {
            // One more than the listed fields, for "property"; the exact count catches a field
            // that should not be there.
            ASSERT_EQ(record.CountNames(zyl::kAnyType), int32_t(1 + c.fields.size()));
            const char* name = nullptr;
            zyl::type_code type = 0;
            int32_t count = 0;
            ASSERT_EQ(record.GetInfo(zyl::kAnyType, 0, &name, &type, &count), zyl::kOk);
            EXPECT_STREQ(name, "property");
            EXPECT_EQ(type, zyl::kStringType);
            // "property" is field 0, so listed field f is found at 1 + f: for a range, "index" is
            // at 1 and "range" at 2. GetInfo replaces name on each pass, and the lookup by name
            // below relies on that.
            for (size_t f = 0; f < c.fields.size(); ++f) {
                ASSERT_EQ(record.GetInfo(zyl::kAnyType, int32_t(1 + f), &name, &type, &count),
                          zyl::kOk);
                EXPECT_STREQ(name, c.fields[f].first);
                EXPECT_EQ(type, zyl::kInt32Type);
                EXPECT_EQ(count, 1);
                int32_t value = 0;
                ASSERT_EQ(record.FindInt32(name, &value), zyl::kOk);
                EXPECT_EQ(value, c.fields[f].second);
            }
        }
    }
}

TEST_F(BuildTest, DirectRowIgnoresItsValueAndNameRowTakesAnEmptyName)
{
    // A direct row's value is not parsed, so this text prints no error line. An empty name is a
    // valid name, whereas an empty index is refused.
    AddRow("Frame", zyl::kDirectSpecifier, "12x (not a number)");
    AddRow("View", zyl::kNameSpecifier, "");
    Message msg;
    EXPECT_EQ(Build(&msg), "");
    Message expected(zyl::kGetProperty);
    ASSERT_EQ(zyl::kOk, expected.AddSpecifier("View", ""));
    ASSERT_EQ(zyl::kOk, expected.AddSpecifier("Frame"));
    EXPECT_EQ(Flat(msg), Flat(expected));
}

TEST_F(BuildTest, TextsArePassedOnUntrimmed)
{
    // Blanks are part of a property or a name and must reach the receiver. Number parsing, by
    // contrast, tolerates blanks around an index.
    AddRow(" Odd Name ", zyl::kNameSpecifier, "  two  spaces ");
    Message msg;
    Build(&msg);
    Message expected(zyl::kGetProperty);
    ASSERT_EQ(zyl::kOk, expected.AddSpecifier(" Odd Name ", "  two  spaces "));
    EXPECT_EQ(Flat(msg), Flat(expected));
}

struct BadCase {
    uint32_t kind;
    const char* value;
    // The exact output, line feed included.
    const char* line;
};

TEST_F(BuildTest, BadValueTextPrintsItsKindsLineAndAddsNothing)
{
    // Index and reverse index share one wording, as do range and reverse range. The text is quoted
    // as typed, so an empty one leaves two spaces in a row after the colon. "08" fails because a
    // leading 0 means octal, which has no digit 8.
    const BadCase cases[] = {
        {zyl::kIndexSpecifier, "12x", "can't build msg: 12x is not a valid index specifier!\n"},
        {zyl::kIndexSpecifier, "", "can't build msg:  is not a valid index specifier!\n"},
        {zyl::kReverseIndexSpecifier, "x12",
         "can't build msg: x12 is not a valid index specifier!\n"},
        {zyl::kRangeSpecifier, "3", "can't build msg: 3 is not a valid range specifier!\n"},
        {zyl::kReverseRangeSpecifier, "1 to 5",
         "can't build msg: 1 to 5 is not a valid range specifier!\n"},
        {zyl::kIdSpecifier, "08", "can't build msg: 08 is not a valid ID specifier!\n"},
        {zyl::kIdSpecifier, " 0x10", "can't build msg:  0x10 is not a valid ID specifier!\n"},
        // A '%' in the text is printed as it is, not read as a format.
        {zyl::kIndexSpecifier, "%s%n", "can't build msg: %s%n is not a valid index specifier!\n"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " \"" + c.value + "\"");
        SetOnlyRow("Prop", c.kind, c.value);
        Message msg;
        EXPECT_EQ(Build(&msg), c.line);
        // The command is in the message even when its row is refused, but no specifier is.
        EXPECT_EQ(msg.what, zyl::kGetProperty);
        EXPECT_FALSE(msg.HasSpecifiers());
    }
}

TEST_F(BuildTest, BadMiddleRowKeepsOnlyTheRowsBelowIt)
{
    AddRow("Window", zyl::kIndexSpecifier, "0");
    AddRow("View", zyl::kRangeSpecifier, "1 to 5");
    AddRow("Name", zyl::kDirectSpecifier, "");
    Message msg;
    // Rows are taken from the bottom: "Name" is added, "View" fails and the building stops there,
    // so "Window" is not reached and one line is printed.
    EXPECT_EQ(Build(&msg), "can't build msg: 1 to 5 is not a valid range specifier!\n");

    Message expected(zyl::kGetProperty);
    ASSERT_EQ(zyl::kOk, expected.AddSpecifier("Name"));
    EXPECT_EQ(Flat(msg), Flat(expected));

    // The command-line client cuts the same message short.
    std::vector<SpecifierRow> rows = {{"Window", zyl::kIndexSpecifier, "0"},
                                      {"View", zyl::kRangeSpecifier, "1 to 5"},
                                      {"Name", zyl::kDirectSpecifier, ""}};
    Message client;
    // The captured text is dropped; the capture keeps the client's output out of the test's own.
    CapturedOutput([&] { BuildScriptingMessage(&client, zyl::kGetProperty, rows); });
    EXPECT_EQ(Flat(msg), Flat(client));
}

TEST_F(BuildTest, BuildingChangesNoRow)
{
    AddRow("Window", zyl::kIndexSpecifier, " 3 ");
    AddRow("View", zyl::kIdSpecifier, "bad");
    // The snapshot is taken after the rows are filled, so any difference comes from building. Two
    // builds into one message also show a change that a second pass alone would make.
    const std::vector<ViewShape> before = Snapshot(fPanel);
    Message msg;
    Build(&msg);
    Build(&msg);
    EXPECT_EQ(Snapshot(fPanel), before);
}

// --- The parsers -------------------------------------------------------------------------

// One text for a parser of one number: whether it is valid, and the number it gives then.
template <class T>
struct NumberCase {
    const char* text;
    bool valid;
    // Not looked at when valid is false.
    T value;
};

// Puts each text into a text control and reads it with `parse`: 0 and the number, or
// 0x80000005 with the out-parameter untouched.
template <class T, class Parse>
void CheckNumberParser(const std::vector<NumberCase<T>>& cases, Parse parse)
{
    // The control belongs to no window, since the parsers need only its text. One control serves
    // the whole table through SetText.
    zyl::TextControl control(zyl::Rect(0, 0, 100, 20), "t", "", "", nullptr);
    for (const NumberCase<T>& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        control.SetText(c.text);
        // No table expects 4711, so a success that wrote nothing and a failure that wrote
        // something are both noticed.
        T value = 4711;
        const zyl::status_t status = parse(&control, &value);
        if (c.valid) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(value, c.value);
        } else {
            // The same status in two notations: 0x80000005 as a signed 32-bit number is 2147483653
            // - 4294967296 = -2147483643.
            EXPECT_EQ(status, int32_t(0x80000005u));
            EXPECT_EQ(status, -2147483643);
            EXPECT_EQ(value, T(4711)) << "a failed parse must leave the value untouched";
        }
    }
}

TEST_F(BuildTest, GetTCInt32)
{
    // Blanks around the number and a leading sign are accepted, but anything else after it is not:
    // "12 " is 12, while "12 x" and "1 2" fail. Both ends of the int32 range must be readable.
    CheckNumberParser<int32_t>(
        {
            {"12", true, 12},
            {" 12", true, 12},
            {"12 ", true, 12},
            {"-7", true, -7},
            {" -7 ", true, -7},
            {"+3", true, 3},
            {"12x", false, 0},
            {"12 x", false, 0},
            {"x12", false, 0},
            {"", false, 0},
            {"   ", false, 0},
            {"1 2", false, 0},
            {"-2147483648", true, INT32_MIN},
            {"2147483647", true, INT32_MAX},
        },
        [this](const zyl::TextControl* control, int32_t* value) {
            return fView->GetTCInt32(control, value);
        });
}

struct RangeCase {
    const char* text;
    bool valid;
    int32_t index;
    int32_t range;
};

TEST_F(BuildTest, GetTCInt32Range)
{
    // The first dash after the first number separates the two, so "1 -5" is 1 and 5, not 1 and -5.
    // In "-2 - -1" the first dash is a sign, the second the separator and the third a sign again.
    // "3 -" lacks the second number and "- 5" the first.
    const RangeCase cases[] = {
        {"1-5", true, 1, 5},      {"1 - 5", true, 1, 5}, {"1 -5", true, 1, 5},
        {"1 - 5 ", true, 1, 5},   {"3-7", true, 3, 7},   {"-2 - -1", true, -2, -1},
        {"3", false, 0, 0},       {"3 -", false, 0, 0},  {"1 to 5", false, 0, 0},
        {"1 - 5 x", false, 0, 0}, {"", false, 0, 0},     {"- 5", false, 0, 0},
    };
    zyl::TextControl control(zyl::Rect(0, 0, 100, 20), "t", "", "", nullptr);
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        control.SetText(c.text);
        // The start values differ, so a mix-up of the two results would show. In "1 - 5 x" both
        // numbers can be read before the error is met, so neither may be stored until the whole
        // text is accepted.
        int32_t index = 4711;
        int32_t range = 4712;
        const zyl::status_t status = fView->GetTCInt32Range(&control, &index, &range);
        if (c.valid) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(index, c.index);
            EXPECT_EQ(range, c.range);
        } else {
            EXPECT_EQ(status, zyl::kErrBadValue);
            EXPECT_EQ(index, 4711);
            EXPECT_EQ(range, 4712);
        }
    }
}

TEST_F(BuildTest, GetTCUint32)
{
    // The prefix chooses the base as in C: 0x1F is 16 + 15 = 31 and 017 is 8 + 7 = 15. Unlike
    // GetTCInt32, a blank in front is refused, and "0x" fails for want of a digit.
    CheckNumberParser<uint32_t>(
        {
            {"0x1F", true, 31},
            {"0X1f", true, 31},
            {"017", true, 15},
            {"42", true, 42},
            {"4294967295", true, 0xFFFFFFFFu},
            {"0xffffffff", true, 0xFFFFFFFFu},
            // A lone 0 has no octal digit after its prefix; it is taken as the ID 0.
            {"0", true, 0},
            {"08", false, 0},
            {"0x", false, 0},
            {"12z", false, 0},
            {" 0x10", false, 0},
            {"", false, 0},
            {"0x1 2", false, 0},
        },
        [this](const zyl::TextControl* control, uint32_t* value) {
            return fView->GetTCUint32(control, value);
        });
}

TEST_F(BuildTest, ParsersRejectAMissingControl)
{
    // Three different values, each checked afterwards, show that a null control is refused before
    // any result is written.
    int32_t a = 1, b = 2;
    uint32_t u = 3;
    EXPECT_EQ(fView->GetTCInt32(nullptr, &a), zyl::kErrBadValue);
    EXPECT_EQ(fView->GetTCInt32Range(nullptr, &a, &b), zyl::kErrBadValue);
    EXPECT_EQ(fView->GetTCUint32(nullptr, &u), zyl::kErrBadValue);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(u, 3u);
}

}  // namespace
}  // namespace sendpanel_test
