/*
 * Checks the status texts and the packing of four-character codes. The platform's own statuses
 * must each have a distinct text, and other values must give the same text as strerror. Because
 * the C library may format unknown values into a buffer, a further test calls StatusText from
 * several threads at once and looks for mixed-up results.
 */
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "messaging/Codes.h"

namespace zyl {
namespace {

TEST(StatusText, EveryPlatformStatusHasItsOwnShortText)
{
    const status_t all[] = {kErrNoMemory,
                            kErrIo,
                            kErrNotAllowed,
                            kErrBadIndex,
                            kErrBadType,
                            kErrBadValue,
                            kErrNameNotFound,
                            kErrTimedOut,
                            kErrWouldBlock,
                            kErrBadData,
                            kErrTooLarge,
                            kErrNoInit,
                            kErrGone,
                            kErrRefused,
                            kErrWouldDeadlock,
                            kErrBadHandler,
                            kErrBadScriptSyntax,
                            kErrNoDisplay};
    std::set<std::string> seen;
    for (status_t s : all) {
        SCOPED_TRACE(s);
        const std::string text = StatusText(s);
        // The C library's wording for a value it does not know would show that a status has no
        // text of its own.
        EXPECT_EQ(text.find("Unknown"), std::string::npos) << text;
        EXPECT_FALSE(text.empty());
        EXPECT_TRUE(seen.insert(text).second) << "duplicate text " << text;
    }
    EXPECT_STREQ(StatusText(kErrTimedOut), "Timed out");
    EXPECT_STREQ(StatusText(kErrBadIndex), "Bad index");
    EXPECT_STREQ(StatusText(kErrNameNotFound), "Name not found");
    EXPECT_STREQ(StatusText(kErrNotAllowed), "Not allowed");
}

TEST(StatusText, AnythingElseIsTheCLibrarysText)
{
    // Zero belongs here, so success is also worded by the C library.
    for (status_t s : {0, EPERM, ENOENT, EACCES, -1, 100000, int32_t(0x80000012u)}) {
        SCOPED_TRACE(s);
        EXPECT_STREQ(StatusText(s), std::strerror(s));
    }
}

// Each thread asks for a different number, so a buffer shared between threads would sooner or
// later show another thread's number.
TEST(StatusText, EachThreadGetsItsOwnTextForUnknownValues)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::vector<int> wrong(kThreads, 0);
    // Holds copies made before any thread starts, since a later strerror call may overwrite the
    // text an earlier one returned.
    std::vector<std::string> expected;
    for (int t = 0; t < kThreads; ++t)
        expected.push_back(std::strerror(-100 - t));  // unknown: formatted into a buffer
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread writes only its own element of wrong and just reads expected, so no lock is
        // needed.
        threads.emplace_back([&wrong, &expected, t] {
            for (int i = 0; i < kRounds; ++i) {
                if (expected[size_t(t)] != StatusText(-100 - t))
                    ++wrong[size_t(t)];
            }
        });
    }
    // The counts may be read only after every thread has been joined.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(wrong[size_t(t)], 0) << "thread " << t;
}

TEST(FourCC, FirstCharacterIsTheMostSignificantByte)
{
    EXPECT_EQ(FourCC("PGET"), 0x50474554u);
    EXPECT_EQ(kStringType, 0x43535452u);
    EXPECT_EQ(kAnyType, 0x414e5954u);
}

}  // namespace
}  // namespace zyl
