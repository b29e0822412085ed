// vantrel-send's checked standard output: a failed write is remembered and reported, and a
// terminal gets the escaped text.
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "Output.h"

namespace {

using namespace zyl::vantrel;

// The bytes written to `stream` so far.
std::string Contents(std::FILE* stream)
{
    std::fflush(stream);
    std::rewind(stream);
    std::string text;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        text.append(buffer, n);
    return text;
}

TEST(Output, IntoAFileEveryByteAsItIs)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    Output out(file, false);
    EXPECT_TRUE(out.Write("a\x1b[31m\xff\n"));
    EXPECT_TRUE(out.Write(""));
    EXPECT_FALSE(out.Failed());
    EXPECT_EQ(Contents(file), "a\x1b[31m\xff\n");
    std::fclose(file);
}

TEST(Output, OnATerminalEscaped)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    Output out(file, true);
    EXPECT_TRUE(out.IsTerminal());
    EXPECT_TRUE(out.Write("a\x1b[31m\xff\tb\n"));
    EXPECT_EQ(Contents(file), "a\\x1b[31m\\xff\tb\n");
    std::fclose(file);
}

TEST(Output, AFailedWriteIsKeptAndReported)
{
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    Output out(full, false);
    EXPECT_FALSE(out.Write("text"));
    EXPECT_TRUE(out.Failed());
    EXPECT_EQ(out.FailureText(),
              std::string("cannot write to standard output: ") + std::strerror(ENOSPC));
    // Later writes are not tried, and the first reason stays.
    EXPECT_FALSE(out.Write("more"));
    EXPECT_EQ(out.FailureText(),
              std::string("cannot write to standard output: ") + std::strerror(ENOSPC));
    std::fclose(full);
}

}  // namespace
