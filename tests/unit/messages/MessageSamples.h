// Sample messages shared by the message tests.
#pragma once

#include <string>

#include "messaging/Message.h"
#include "messaging/Messenger.h"

namespace zyl::test {

constexpr type_code kRawType = FourCC("abcd");

// One field of every type the platform knows, several values in some, a nested message and
// two specifiers.
inline Message RichMessage()
{
    Message m(kGetProperty);
    m.AddString("text", "hello");
    m.AddString("text", "");
    m.AddString("text", "gr\xc3\xbc\xc3\x9f dich \xe2\x9c\x93");  // UTF-8
    m.AddInt32("count", -7);
    m.AddInt32("count", 2147483647);
    m.AddBool("flag", true);
    m.AddBool("flag", false);
    m.AddRect("frame", Rect(0, 0, 430, 300));
    m.AddRect("frame", Rect(-1.5f, 2.25f, 3, 4));
    m.AddMessenger("target", Messenger(1234, 99, 77));
    const char raw[] = {1, 2, 3, 0, 5};
    m.AddData("raw", kRawType, raw, sizeof raw);
    m.AddData("empty raw", kRawType, nullptr, 0);
    Message inner(FourCC("innr"));
    inner.AddString("name", "inside");
    inner.AddInt32("level", 1);
    m.AddMessage("nested", inner);
    m.AddSpecifier("View", "box");
    m.AddSpecifier("Window", 0);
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
    m.AddInt32("level", levels - 1);
    for (int i = levels - 2; i >= 0; --i) {
        Message outer(FourCC("deep"));
        outer.AddInt32("level", i);
        outer.AddMessage("child", m);
        m = std::move(outer);
    }
    return m;
}

}  // namespace zyl::test
