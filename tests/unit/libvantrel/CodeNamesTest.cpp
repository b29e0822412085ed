// Display names of command codes and specifier kinds, and their shared fallback text.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "PropDump.h"
#include "messaging/Codes.h"

namespace {

using namespace zyl::vantrel;

// One expected text for one 32-bit code. The tables below use it for command codes, for specifier
// kinds and for arbitrary values.
struct Named {
    uint32_t code;
    const char* name;
};

TEST(CodeNames, EveryCommandAndReplyCodeHasItsDisplayName)
{
    const Named table[] = {
        {0x50474554, "ZYL_GET_PROPERTY"},
        {0x50534554, "ZYL_SET_PROPERTY"},
        {0x50435254, "ZYL_CREATE_PROPERTY"},
        {0x5044454c, "ZYL_DELETE_PROPERTY"},
        {0x50434e54, "ZYL_COUNT_PROPERTIES"},
        {0x50455845, "ZYL_EXECUTE_PROPERTY"},
        {0x53554954, "ZYL_GET_SUPPORTED_SUITES"},
        {0x52504c59, "ZYL_REPLY"},
        {0x4e4f4e45, "ZYL_NO_REPLY"},
        {0x4d4e4f54, "ZYL_MESSAGE_NOT_UNDERSTOOD"},
    };
    for (const Named& row : table)
        EXPECT_EQ(GetCommandName(row.code), row.name) << std::hex << row.code;
}

TEST(CodeNames, EverySpecifierKindHasItsDisplayName)
{
    const Named table[] = {
        {1, "ZYL_DIRECT_SPECIFIER"},
        {2, "ZYL_INDEX_SPECIFIER"},
        {3, "ZYL_REVERSE_INDEX_SPECIFIER"},
        {4, "ZYL_RANGE_SPECIFIER"},
        {5, "ZYL_REVERSE_RANGE_SPECIFIER"},
        {6, "ZYL_NAME_SPECIFIER"},
        {7, "ZYL_ID_SPECIFIER"},
    };
    for (const Named& row : table)
        EXPECT_EQ(GetSpecName(row.code), row.name) << row.code;
}

TEST(CodeNames, FallbackText)
{
    // The quoted characters are the code's bytes from the top down, so 0x61626364 gives 'abcd'.
    // Quotes, control characters and bytes above 0x7f are not escaped.
    const Named table[] = {
        {8, "0x00000008 ('')"},               // top byte zero: no characters
        {0, "0000000000 ('')"},               // "%#010lx" of 0 has no "0x"
        {0x50474554, "0x50474554 ('PGET')"},  // not a kind
        {0x41004243, "0x41004243 ('A')"},     // a zero byte cuts off the rest
        {0x61626364, "0x61626364 ('abcd')"},
        {0xffffffff, "0xffffffff ('\xff\xff\xff\xff')"},  // bytes copied as they are
        {0x0a090122, "0x0a090122 ('\n\t\x01\"')"},
        {0x00414243, "0x00414243 ('')"},
    };
    for (const Named& row : table) {
        EXPECT_EQ(GetSpecName(row.code), row.name) << std::hex << row.code;
        EXPECT_EQ(CodeText(row.code), row.name);
        // This code is a real command, so GetCommandName gives ZYL_GET_PROPERTY for it. The other
        // rows are in neither table, so both functions must return the fallback.
        if (row.code != 0x50474554) {
            EXPECT_EQ(GetCommandName(row.code), row.name) << std::hex << row.code;
        }
    }
}

TEST(CodeNames, TheTwoFunctionsShareNoTable)
{
    // The numbers 1 to 7 name specifier kinds but are not commands. Their top byte is zero, which
    // leaves the quotes empty.
    for (uint32_t kind = 1; kind <= 7; ++kind) {
        char expected[32];
        // Writing "0x" by hand matches the "%#010lx" form only because kind is never 0 here; 0
        // would come out without the prefix.
        std::snprintf(expected, sizeof expected, "0x%08x ('')", kind);
        EXPECT_EQ(GetCommandName(kind), expected);
    }
    // The reverse direction: command and reply codes are no specifier kinds.
    EXPECT_EQ(GetSpecName(zyl::kGetProperty), "0x50474554 ('PGET')");
    EXPECT_EQ(GetSpecName(zyl::kReply), "0x52504c59 ('RPLY')");
}

}  // namespace
