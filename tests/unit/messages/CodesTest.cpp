/*
 * Checks that each listed status, kOk included, has a distinct text, that other values share one
 * fallback text, and that four-character codes pack their first character highest.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "messaging/Codes.h"

namespace zyl {
namespace {

TEST(StatusText, EveryStatusHasItsOwnText)
{
    const status_t all[] = {kOk, kErrNoMemory, kErrIo, kErrNotAllowed, kErrBadIndex, kErrBadType,
                            kErrBadValue, kErrNameNotFound, kErrTimedOut, kErrWouldBlock,
                            kErrBadData, kErrTooLarge, kErrNoInit, kErrGone, kErrRefused,
                            kErrWouldDeadlock, kErrBadHandler, kErrBadScriptSyntax, kErrNoDisplay};
    // Insertion fails for a text already present, which is how two statuses sharing one are
    // caught.
    std::set<std::string> seen;
    for (status_t s : all) {
        SCOPED_TRACE(s);
        const std::string text = StatusText(s);
        EXPECT_NE(text, "unknown error");
        EXPECT_FALSE(text.empty());
        EXPECT_TRUE(seen.insert(text).second) << "duplicate text " << text;
    }
    EXPECT_STREQ(StatusText(kErrTimedOut), "timed out");
    // Values on both sides of zero must reach the fallback, not just large ones.
    EXPECT_STREQ(StatusText(1), "unknown error");
    EXPECT_STREQ(StatusText(-1), "unknown error");
    EXPECT_STREQ(StatusText(int32_t(0x80000012u)), "unknown error");
}

TEST(FourCC, FirstCharacterIsTheMostSignificantByte)
{
    // P is 0x50 and lands in the top byte; T, 0x54, ends up lowest.
    EXPECT_EQ(FourCC("PGET"), 0x50474554u);
    EXPECT_EQ(kStringType, 0x43535452u);
    EXPECT_EQ(kAnyType, 0x414e5954u);
}

}  // namespace
}  // namespace zyl
