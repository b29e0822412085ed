// Sample messages shared by the message tests.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "messaging/Message.h"
#include "messaging/Messenger.h"

namespace zyl::test {

constexpr type_code kRawType = FourCC("abcd");

// One field of every type the platform knows, several values in some, a nested message and
// two specifiers.
inline Message RichMessage()
{
    Message m(kGetProperty);
    EXPECT_EQ(kOk, m.AddString("text", "hello"));
    EXPECT_EQ(kOk, m.AddString("text", ""));
    EXPECT_EQ(kOk, m.AddString("text", "gr\xc3\xbc\xc3\x9f dich \xe2\x9c\x93"));  // UTF-8
    EXPECT_EQ(kOk, m.AddInt32("count", -7));
    EXPECT_EQ(kOk, m.AddInt32("count", 2147483647));
    EXPECT_EQ(kOk, m.AddBool("flag", true));
    EXPECT_EQ(kOk, m.AddBool("flag", false));
    EXPECT_EQ(kOk, m.AddRect("frame", Rect(0, 0, 430, 300)));
    EXPECT_EQ(kOk, m.AddRect("frame", Rect(-1.5f, 2.25f, 3, 4)));
    EXPECT_EQ(kOk, m.AddMessenger("target", Messenger(1234, 99, 77)));
    const char raw[] = {1, 2, 3, 0, 5};
    EXPECT_EQ(kOk, m.AddData("raw", kRawType, raw, sizeof raw));
    EXPECT_EQ(kOk, m.AddData("empty raw", kRawType, nullptr, 0));
    Message inner(FourCC("innr"));
    EXPECT_EQ(kOk, inner.AddString("name", "inside"));
    EXPECT_EQ(kOk, inner.AddInt32("level", 1));
    EXPECT_EQ(kOk, m.AddMessage("nested", inner));
    EXPECT_EQ(kOk, m.AddSpecifier("View", "box"));
    EXPECT_EQ(kOk, m.AddSpecifier("Window", 0));
    return m;
}

inline std::string Flat(const Message& m)
{
    std::string out;
    m.Flatten(&out);
    return out;
}

// A chain of `levels` messages, the outermost included.
inline Message Chain(int levels)
{
    Message m(FourCC("deep"));
    EXPECT_EQ(kOk, m.AddInt32("level", levels - 1));
    for (int i = levels - 2; i >= 0; --i) {
        Message outer(FourCC("deep"));
        EXPECT_EQ(kOk, outer.AddInt32("level", i));
        EXPECT_EQ(kOk, outer.AddMessage("child", m));
        m = std::move(outer);
    }
    return m;
}

}  // namespace zyl::test
