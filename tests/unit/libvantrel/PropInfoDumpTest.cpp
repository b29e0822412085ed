// The property-info dump: the worked example byte for byte, the empty forms, the list and
// comma rules, number formats, depth, and texts copied unchanged.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PropDump.h"
#include "messaging/Codes.h"
#include "messaging/PropertyInfo.h"

namespace {

using namespace zyl::vantrel;

using zyl::PropertyEntry;
using zyl::PropertyInfo;
using zyl::ValueEntry;

// Fills command and specifier slots from index 0 upward, one per code given. Callers keep each
// list no longer than the entry's slot array, because the loops run to the list's length. A short
// list leaves the later slots at their default, and the tests expect nothing printed for those.
PropertyEntry Entry(const char* name, std::vector<uint32_t> commands, std::vector<uint32_t> kinds)
{
    PropertyEntry e;
    e.name = name;
    for (size_t i = 0; i < commands.size(); ++i)
        e.commands[i] = commands[i];
    for (size_t i = 0; i < kinds.size(); ++i)
        e.specifiers[i] = kinds[i];
    return e;
}

// Compares the whole text, so a moved tab or comma fails here. A name, a command list and a
// specifier list each end in a comma, while the usage line has none although extra data follows
// it.
TEST(PropInfoDump, WorkedExample)
{
    // Codes print as constant names, each list in slot order: specifier 1 becomes
    // ZYL_DIRECT_SPECIFIER.
    PropertyInfo info({Entry("Title", {zyl::kGetProperty, zyl::kSetProperty}, {1})});
    // The index label sits at the same indent as the word properties, and the entry's members sit
    // two tabs deeper. Zero extra data prints as ten zeros without a 0x prefix, which is what
    // printf's %#010x gives for zero.
    EXPECT_EQ(DumpPropInfo(info, 0), "prop_info = {\n"
                                     "\tproperties = {\n"
                                     "\t[0]:\tproperty = {\n"
                                     "\t\t\tname = \"Title\",\n"
                                     "\t\t\tcommands = {\n"
                                     "\t\t\t\tZYL_GET_PROPERTY,\n"
                                     "\t\t\t\tZYL_SET_PROPERTY\n"
                                     "\t\t\t},\n"
                                     "\t\t\tspecifiers = {\n"
                                     "\t\t\t\tZYL_DIRECT_SPECIFIER\n"
                                     "\t\t\t},\n"
                                     "\t\t\tusage = \"\"\n"
                                     "\t\t\textra data = 0000000000\n"
                                     "\t\t}\n"
                                     "\t},\n"
                                     "\tvalues = 0\n"
                                     "}");
}

// An info with no entries prints a plain 0 for each kind instead of a brace block. Depth adds that
// many tabs to every line except the first, which starts wherever the caller's text has got to:
// depth 2 turns one leading tab into three.
TEST(PropInfoDump, NoEntriesAtSeveralDepths)
{
    struct Case {
        int32_t depth;
        const char* text;
    };
    // The negative rows expect the same text as depth 0. INT32_MIN is the extreme case, where
    // negating the depth or subtracting from it would overflow.
    const Case cases[] = {
        {0, "prop_info = {\n\tproperties = 0,\n\tvalues = 0\n}"},
        {2, "prop_info = {\n\t\t\tproperties = 0,\n\t\t\tvalues = 0\n\t\t}"},
        {-1, "prop_info = {\n\tproperties = 0,\n\tvalues = 0\n}"},
        {INT32_MIN, "prop_info = {\n\tproperties = 0,\n\tvalues = 0\n}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DumpPropInfo(PropertyInfo(), c.depth), c.text) << c.depth;
}

// Compares two dumps with each other, so it holds whatever the layout is. One property with two
// specifiers and one value make every kind of nested line take part.
TEST(PropInfoDump, NegativeDepthRendersAsDepthZero)
{
    // The value's initialisers are, in order, its name, its value, a number the dump does not
    // print, its usage and its extra data.
    PropertyInfo info({Entry("Title", {zyl::kGetProperty}, {1, 2})},
                      {ValueEntry{"v", 1, 0, "u", 2}});
    EXPECT_EQ(DumpPropInfo(info, -5), DumpPropInfo(info, 0));
}

// An entry with no codes still prints both lists, each as an opening line followed directly by its
// closing brace. This differs from an info with no entries at all, where the whole kind collapses
// to 0.
TEST(PropInfoDump, EmptyListsCloseAtOnce)
{
    PropertyInfo info({Entry("Any", {}, {})});
    EXPECT_EQ(DumpPropInfo(info, 0), "prop_info = {\n"
                                     "\tproperties = {\n"
                                     "\t[0]:\tproperty = {\n"
                                     "\t\t\tname = \"Any\",\n"
                                     "\t\t\tcommands = {\n"
                                     "\t\t\t},\n"
                                     "\t\t\tspecifiers = {\n"
                                     "\t\t\t},\n"
                                     "\t\t\tusage = \"\"\n"
                                     "\t\t\textra data = 0000000000\n"
                                     "\t\t}\n"
                                     "\t},\n"
                                     "\tvalues = 0\n"
                                     "}");
}

// With every slot in use there is no zero slot to end the list, so the dump has to stop on the
// slot count.
TEST(PropInfoDump, TenFullSlotsAndNothingPastThem)
{
    // Ten non-zero command slots; the specifier slots hold codes that must never show as commands.
    PropertyEntry e = Entry("Full", {}, {});
    // Nine codes with names and one without. The last one falls back to hex plus its four bytes as
    // characters, 0x41 to 0x44 giving ABCD, and as the final item it takes no comma.
    const uint32_t commands[10] = {zyl::kGetProperty,
                                   zyl::kSetProperty,
                                   zyl::kCreateProperty,
                                   zyl::kDeleteProperty,
                                   zyl::kCountProperties,
                                   zyl::kExecuteProperty,
                                   zyl::kGetSupportedSuites,
                                   zyl::kReply,
                                   zyl::kNoReply,
                                   0x41424344};
    for (int i = 0; i < 10; ++i) {
        e.commands[i] = commands[i];
        // Cycles through the specifier codes 1 to 7 and never yields 0: slot 6 gets 7, slot 7
        // starts again at 1, and slot 9 gets 3, the reverse index specifier that closes the
        // expected list.
        e.specifiers[i] = uint32_t(i % 7 + 1);
    }
    std::string text = DumpPropInfo(PropertyInfo({e}), 0);
    // Runs from the opening of commands to the closing of specifiers in one string, so an extra or
    // missing line anywhere between the two lists breaks the match.
    const std::string commandBlock =
        "\t\t\tcommands = {\n"
        "\t\t\t\tZYL_GET_PROPERTY,\n\t\t\t\tZYL_SET_PROPERTY,\n\t\t\t\tZYL_CREATE_PROPERTY,\n"
        "\t\t\t\tZYL_DELETE_PROPERTY,\n\t\t\t\tZYL_COUNT_PROPERTIES,\n\t\t\t\tZYL_EXECUTE_PROPERTY,"
        "\n"
        "\t\t\t\tZYL_GET_SUPPORTED_SUITES,\n\t\t\t\tZYL_REPLY,\n\t\t\t\tZYL_NO_REPLY,\n"
        "\t\t\t\t0x41424344 ('ABCD')\n"
        "\t\t\t},\n"
        "\t\t\tspecifiers = {\n"
        "\t\t\t\tZYL_DIRECT_SPECIFIER,\n\t\t\t\tZYL_INDEX_SPECIFIER,\n"
        "\t\t\t\tZYL_REVERSE_INDEX_SPECIFIER,\n\t\t\t\tZYL_RANGE_SPECIFIER,\n"
        "\t\t\t\tZYL_REVERSE_RANGE_SPECIFIER,\n\t\t\t\tZYL_NAME_SPECIFIER,\n"
        "\t\t\t\tZYL_ID_SPECIFIER,\n\t\t\t\tZYL_DIRECT_SPECIFIER,\n"
        "\t\t\t\tZYL_INDEX_SPECIFIER,\n\t\t\t\tZYL_REVERSE_INDEX_SPECIFIER\n"
        "\t\t\t},\n";
    EXPECT_NE(text.find(commandBlock), std::string::npos) << text;
}

// Each list looks codes up among its own names: kGetProperty has a name as a command, but in a
// specifier slot it prints as hex with its characters.
TEST(PropInfoDump, UnknownCodesUseTheFallbackTextWithTheSameCommas)
{
    // The 8 is one past the highest named specifier, 7. Both 8 and 9 consist of unprintable bytes,
    // so the quotes after their hex form stay empty.
    PropertyInfo info({Entry("Odd", {0x61626364, 9}, {8, zyl::kGetProperty})});
    std::string text = DumpPropInfo(info, 0);
    EXPECT_NE(text.find("\t\t\tcommands = {\n"
                        "\t\t\t\t0x61626364 ('abcd'),\n"
                        "\t\t\t\t0x00000009 ('')\n"
                        "\t\t\t},\n"
                        "\t\t\tspecifiers = {\n"
                        "\t\t\t\t0x00000008 (''),\n"
                        "\t\t\t\t0x50474554 ('PGET')\n"
                        "\t\t\t},\n"),
              std::string::npos)
        << text;
}

// Covers the separators between entries: a comma follows entry 0 of each kind but not the last
// entry, and the properties block ends in a comma because values come after it.
TEST(PropInfoDump, SeveralEntriesOfBothKindsAtDepthOne)
{
    // Quotes and the tab inside the name must come out as they are, without backslashes.
    PropertyEntry a = Entry("A \"quoted\"\tname", {zyl::kCountProperties}, {2});
    // The line break is copied too, so the second half of the usage text starts at column zero in
    // the dump, without the indent that depth 1 gives the other lines.
    a.usage = "line one\nline two";
    a.extraData = 1;
    PropertyEntry b = Entry("B", {zyl::kGetProperty}, {6});
    b.extraData = 0xdeadbeef;
    // A value of 0 is still listed as an entry. Extra data of 0xffffffff checks that the number is
    // printed as unsigned with all eight digits.
    PropertyInfo info(
        {a, b}, {ValueEntry{"zero", 0, 0, "", 0}, ValueEntry{"one", 1, 0, "u\"", 0xffffffff}});
    // A value entry opens with "value {", without the equals sign a property entry has, and only
    // its name line ends in a comma.
    EXPECT_EQ(DumpPropInfo(info, 1), "prop_info = {\n"
                                     "\t\tproperties = {\n"
                                     "\t\t[0]:\tproperty = {\n"
                                     "\t\t\t\tname = \"A \"quoted\"\tname\",\n"
                                     "\t\t\t\tcommands = {\n"
                                     "\t\t\t\t\tZYL_COUNT_PROPERTIES\n"
                                     "\t\t\t\t},\n"
                                     "\t\t\t\tspecifiers = {\n"
                                     "\t\t\t\t\tZYL_INDEX_SPECIFIER\n"
                                     "\t\t\t\t},\n"
                                     "\t\t\t\tusage = \"line one\nline two\"\n"
                                     "\t\t\t\textra data = 0x00000001\n"
                                     "\t\t\t},\n"
                                     "\t\t[1]:\tproperty = {\n"
                                     "\t\t\t\tname = \"B\",\n"
                                     "\t\t\t\tcommands = {\n"
                                     "\t\t\t\t\tZYL_GET_PROPERTY\n"
                                     "\t\t\t\t},\n"
                                     "\t\t\t\tspecifiers = {\n"
                                     "\t\t\t\t\tZYL_NAME_SPECIFIER\n"
                                     "\t\t\t\t},\n"
                                     "\t\t\t\tusage = \"\"\n"
                                     "\t\t\t\textra data = 0xdeadbeef\n"
                                     "\t\t\t}\n"
                                     "\t\t},\n"
                                     "\t\tvalues = {\n"
                                     "\t\t[0]:\tvalue {\n"
                                     "\t\t\t\tname = \"zero\",\n"
                                     "\t\t\t\tvalue = 0000000000\n"
                                     "\t\t\t\tusage = \"\"\n"
                                     "\t\t\t\textra data = 0000000000\n"
                                     "\t\t\t},\n"
                                     "\t\t[1]:\tvalue {\n"
                                     "\t\t\t\tname = \"one\",\n"
                                     "\t\t\t\tvalue = 0x00000001\n"
                                     "\t\t\t\tusage = \"u\"\"\n"
                                     "\t\t\t\textra data = 0xffffffff\n"
                                     "\t\t\t}\n"
                                     "\t\t}\n"
                                     "\t}");
}

// The third member, 3 here, leaves no trace in the expected text. The properties line keeps its
// comma even when it is just 0, since the values part follows in any case.
TEST(PropInfoDump, ValuesOnly)
{
    PropertyInfo info({}, {ValueEntry{"v", 0x10, 3, "use", 0}});
    EXPECT_EQ(DumpPropInfo(info, 0), "prop_info = {\n"
                                     "\tproperties = 0,\n"
                                     "\tvalues = {\n"
                                     "\t[0]:\tvalue {\n"
                                     "\t\t\tname = \"v\",\n"
                                     "\t\t\tvalue = 0x00000010\n"
                                     "\t\t\tusage = \"use\"\n"
                                     "\t\t\textra data = 0000000000\n"
                                     "\t\t}\n"
                                     "\t}\n"
                                     "}");
}

// What a peer sends is what the dump shows: the flattened form keeps every shown member.
TEST(PropInfoDump, SurvivesTheFlattenedForm)
{
    // Two commands and three specifiers give the lists different lengths, so a mix-up of the two,
    // or a lost end of either, changes the dump.
    PropertyEntry e = Entry("Frame", {zyl::kGetProperty, zyl::kSetProperty}, {1, 2, 3});
    e.usage = "the frame";
    e.extraData = 42;
    PropertyInfo info({e}, {ValueEntry{"v", 7, 1, "x", 9}});
    std::string flat;
    info.Flatten(&flat);
    PropertyInfo back;
    // Stops the test on failure, because the comparison below means something only for a decoded
    // info.
    ASSERT_EQ(back.Unflatten(zyl::kPropertyInfoType, flat.data(), flat.size()), zyl::kOk);
    // Compares dumps rather than members, so the value's third member, which the dump leaves out,
    // is not checked here.
    EXPECT_EQ(DumpPropInfo(back, 0), DumpPropInfo(info, 0));
}

}  // namespace
