/*
 * Checks how a Message keeps its named fields: values are added, found, replaced, removed, listed,
 * copied and moved, and wrong names, indexes and types must give the right error. A shared sample
 * message supplies known contents, and flattening to bytes serves to compare whole messages at
 * once. Tests with many similar inputs run a table of cases through one loop and name the current
 * case in the failure output. The tests build their own messages and share no state, so they can
 * run in any order.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MessageSamples.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"

namespace zyl {
namespace {

using test::kRawType;

TEST(MessageFields, EveryTypeGivesBackWhatWasAdded)
{
    // The expected values below repeat what the sample holds, so a change to the sample has to be
    // made here as well.
    Message m = test::RichMessage();
    std::string s;
    ASSERT_EQ(m.FindString("text", 0, &s), kOk);
    EXPECT_EQ(s, "hello");
    // The variable still holds "hello" from the find before, so an empty result shows that an
    // empty string is written out and not skipped.
    ASSERT_EQ(m.FindString("text", 1, &s), kOk);
    EXPECT_EQ(s, "");
    ASSERT_EQ(m.FindString("text", 2, &s), kOk);
    // Non-ASCII text is written as UTF-8 bytes and must come back byte for byte.
    EXPECT_EQ(s, "gr\xc3\xbc\xc3\x9f dich \xe2\x9c\x93");
    const char* cs = nullptr;
    // The form without an index gives the first of the three values.
    ASSERT_EQ(m.FindString("text", &cs), kOk);
    EXPECT_STREQ(cs, "hello");

    int32_t i = 0;
    ASSERT_EQ(m.FindInt32("count", 0, &i), kOk);
    EXPECT_EQ(i, -7);
    ASSERT_EQ(m.FindInt32("count", 1, &i), kOk);
    EXPECT_EQ(i, 2147483647);

    // Starts as the opposite of the first expected value, so a find that reports success without
    // writing is caught.
    bool b = false;
    ASSERT_EQ(m.FindBool("flag", 0, &b), kOk);
    EXPECT_TRUE(b);
    ASSERT_EQ(m.FindBool("flag", 1, &b), kOk);
    EXPECT_FALSE(b);

    Rect r;
    ASSERT_EQ(m.FindRect("frame", &r), kOk);
    EXPECT_EQ(r, Rect(0, 0, 430, 300));
    ASSERT_EQ(m.FindRect("frame", 1, &r), kOk);
    EXPECT_EQ(r, Rect(-1.5f, 2.25f, 3, 4));

    Messenger target;
    ASSERT_EQ(m.FindMessenger("target", &target), kOk);
    EXPECT_EQ(target, Messenger(1234, 99, 77));
    EXPECT_EQ(target.Team(), 1234);
    EXPECT_EQ(target.StartTime(), 99u);
    EXPECT_EQ(target.Token(), 77u);

    const void* data = nullptr;
    ssize_t size = -1;
    ASSERT_EQ(m.FindData("raw", kRawType, 0, &data, &size), kOk);
    ASSERT_EQ(size, 5);
    // Compared by length because the data contains a zero byte, at which a string comparison would
    // stop.
    EXPECT_EQ(std::memcmp(data, "\x01\x02\x03\x00\x05", 5), 0);
    // An empty raw value is still a value: the find succeeds with size 0 and is not reported as
    // missing.
    ASSERT_EQ(m.FindData("empty raw", kRawType, 0, &data, &size), kOk);
    EXPECT_EQ(size, 0);

    Message inner;
    ASSERT_EQ(m.FindMessage("nested", &inner), kOk);
    EXPECT_EQ(inner.what, FourCC("innr"));
    ASSERT_EQ(inner.FindString("name", &s), kOk);
    EXPECT_EQ(s, "inside");
    ASSERT_EQ(inner.FindInt32("level", &i), kOk);
    EXPECT_EQ(i, 1);
}

TEST(MessageFields, FindDataGivesTheFlattenedFormOfTypedValues)
{
    Message inner(FourCC("innr"));
    ASSERT_EQ(kOk, inner.AddString("k", "v"));
    Message m;
    ASSERT_EQ(kOk, m.AddString("s", "ab"));
    // The four bytes all differ, so the order in the flattened form can be seen: 0x01020304 must
    // come out as 04 03 02 01, lowest byte first.
    ASSERT_EQ(kOk, m.AddInt32("i", 0x01020304));
    ASSERT_EQ(kOk, m.AddMessage("m", inner));
    ASSERT_EQ(kOk, m.AddMessenger("n", Messenger(5, 6, 7)));
    ASSERT_EQ(kOk, m.AddBool("b", true));

    const void* data;
    ssize_t size;
    ASSERT_EQ(m.FindData("s", kStringType, 0, &data, &size), kOk);
    // The string's terminating NUL belongs to its flattened form, so "ab" takes three bytes.
    EXPECT_EQ(std::string(static_cast<const char*>(data), size_t(size)), std::string("ab\0", 3));
    ASSERT_EQ(m.FindData("i", kInt32Type, 0, &data, &size), kOk);
    EXPECT_EQ(std::string(static_cast<const char*>(data), size_t(size)), "\x04\x03\x02\x01");
    ASSERT_EQ(m.FindData("m", kMessageType, 0, &data, &size), kOk);
    // A nested message is stored in the same form as a message flattened on its own.
    EXPECT_EQ(std::string(static_cast<const char*>(data), size_t(size)), test::Flat(inner));
    ASSERT_EQ(m.FindData("n", kMessengerType, 0, &data, &size), kOk);
    uint8_t expected[Messenger::kFlattenedSize];
    Messenger(5, 6, 7).Flatten(expected);
    // An ASSERT, since the comparison that follows reads this many bytes.
    ASSERT_EQ(size, ssize_t(Messenger::kFlattenedSize));
    EXPECT_EQ(std::memcmp(data, expected, sizeof expected), 0);
    ASSERT_EQ(m.FindData("b", kBoolType, 0, &data, &size), kOk);
    EXPECT_EQ(size, 1);
}

// Each find reports why it failed and leaves its out-parameter alone.
TEST(MessageFields, FindsReportEachFailure)
{
    Message m;
    ASSERT_EQ(kOk, m.AddString("s", "x"));
    ASSERT_EQ(kOk, m.AddInt32("i", 5));
    struct Case {
        const char* name;
        int32_t index;
        status_t expected;
    };
    // Both fields hold one value, so index 1 is already past the end. A null name is reported like
    // a name that does not exist.
    const Case cases[] = {
        {"missing", 0, kErrNameNotFound}, {"s", 1, kErrBadIndex},
        {"s", -1, kErrBadIndex},          {"i", 0, kErrBadType},
        {nullptr, 0, kErrNameNotFound},
    };
    for (const Case& c : cases) {
        // A null name cannot be printed as a string, so the trace uses a substitute.
        SCOPED_TRACE(c.name ? c.name : "(null)");
        SCOPED_TRACE(c.index);
        std::string s = "untouched";
        EXPECT_EQ(m.FindString(c.name, c.index, &s), c.expected);
        EXPECT_EQ(s, "untouched");
        const char* cs = "untouched";
        // The overload that hands out a pointer must fail in the same way as the one that fills a
        // std::string.
        EXPECT_EQ(m.FindString(c.name, c.index, &cs), c.expected);
        EXPECT_STREQ(cs, "untouched");
    }
    int32_t i = 42;
    EXPECT_EQ(m.FindInt32("s", 0, &i), kErrBadType);
    EXPECT_EQ(m.FindInt32("i", 1, &i), kErrBadIndex);
    EXPECT_EQ(m.FindInt32("nope", 0, &i), kErrNameNotFound);
    EXPECT_EQ(i, 42);
    bool b = true;
    EXPECT_EQ(m.FindBool("i", 0, &b), kErrBadType);
    Rect r(1, 2, 3, 4);
    EXPECT_EQ(m.FindRect("i", 0, &r), kErrBadType);
    EXPECT_EQ(r, Rect(1, 2, 3, 4));
    Message nested(7);
    // Gives the target contents of its own, so a failed find that empties the message first would
    // be noticed.
    ASSERT_EQ(kOk, nested.AddInt32("keep", 1));
    EXPECT_EQ(m.FindMessage("s", 0, &nested), kErrBadType);
    EXPECT_EQ(nested.what, 7u);
    EXPECT_TRUE(nested.HasField("keep"));
    Messenger target(9, 9, 9);
    EXPECT_EQ(m.FindMessenger("s", 0, &target), kErrBadType);
    EXPECT_EQ(target, Messenger(9, 9, 9));
    const void* data = nullptr;
    // An unlikely starting value, so that a size written in spite of the error can be told from an
    // untouched one.
    ssize_t size = -5;
    EXPECT_EQ(m.FindData("s", kInt32Type, 0, &data, &size), kErrBadType);
    EXPECT_EQ(m.FindData("s", kStringType, 3, &data, &size), kErrBadIndex);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, -5);
}

TEST(MessageFields, AddingToAFieldOfAnotherTypeIsRefused)
{
    Message m;
    ASSERT_EQ(m.AddInt32("x", 1), kOk);
    EXPECT_EQ(m.AddString("x", "one"), kErrBadType);
    // Raw data gets no exception: the first value added fixes the type of the field.
    EXPECT_EQ(m.AddData("x", kRawType, "a", 1), kErrBadType);
    type_code type;
    int32_t count;
    // The refused values must not be counted, nor may they change the type of the field.
    ASSERT_EQ(m.GetInfo("x", &type, &count), kOk);
    EXPECT_EQ(type, kInt32Type);
    EXPECT_EQ(count, 1);
}

TEST(MessageFields, NamesMustBeNonEmpty)
{
    Message m;
    EXPECT_EQ(m.AddString("", "v"), kErrBadValue);
    EXPECT_EQ(m.AddInt32(nullptr, 1), kErrBadValue);
    EXPECT_EQ(m.AddMessage("", Message()), kErrBadValue);
    // A refused add must not leave a field without a name or without values behind.
    EXPECT_TRUE(m.IsEmpty());
}

// Raw bytes of a known type must be a valid value of that type, or the message could not
// be read back after flattening.
TEST(MessageFields, AddDataChecksBytesOfKnownTypes)
{
    const std::string validMessage = test::Flat(test::RichMessage());
    uint8_t messenger[Messenger::kFlattenedSize];
    // Supplies bytes that are valid as a messenger, so the case fails only if AddData refuses good
    // input.
    Messenger(3, 0, 1).Flatten(messenger);
    struct Case {
        const char* label;
        type_code type;
        std::string bytes;
        status_t expected;
    };
    // Fixed-size types are tried with the right size and with wrong ones. A string needs its NUL,
    // so zero bytes are refused although an empty string is a valid value. Too deep a nesting
    // gives kErrTooLarge and not kErrBadValue, and the wildcard is refused as a type, whatever the
    // bytes are.
    const std::vector<Case> cases = {
        {"int32 of 4 bytes", kInt32Type, std::string(4, '\1'), kOk},
        {"int32 of 3 bytes", kInt32Type, std::string(3, '\1'), kErrBadValue},
        {"int32 of 5 bytes", kInt32Type, std::string(5, '\1'), kErrBadValue},
        {"string with its NUL", kStringType, std::string("ab\0", 3), kOk},
        {"string without NUL", kStringType, "ab", kErrBadValue},
        {"empty string bytes", kStringType, "", kErrBadValue},
        {"bool 1", kBoolType, "\x01", kOk},
        {"bool 2", kBoolType, "\x02", kErrBadValue},
        {"rect of 16 bytes", kRectType, std::string(16, '\0'), kOk},
        {"rect of 12 bytes", kRectType, std::string(12, '\0'), kErrBadValue},
        {"messenger", kMessengerType,
         std::string(reinterpret_cast<char*>(messenger), sizeof messenger), kOk},
        {"messenger of 19 bytes", kMessengerType, std::string(19, '\0'), kErrBadValue},
        {"valid message", kMessageType, validMessage, kOk},
        {"truncated message", kMessageType, validMessage.substr(0, validMessage.size() - 1),
         kErrBadValue},
        {"message too deep", kMessageType, test::Flat(test::Chain(Message::kMaxNesting + 1)),
         kErrTooLarge},
        {"raw of any size", kRawType, "xyz", kOk},
        {"property info as raw", kPropertyInfoType, "anything", kOk},
        {"the wildcard type", kAnyType, "x", kErrBadType},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Message m;
        EXPECT_EQ(m.AddData("f", c.type, c.bytes.data(), c.bytes.size()), c.expected);
        // The field exists exactly when the add succeeded; a refused value leaves no empty field.
        EXPECT_EQ(m.HasField("f"), c.expected == kOk);
    }
}

TEST(MessageFields, TypedFindsReadValuesAddedAsData)
{
    Message m;
    // Lowest byte first this is 0xfffffffe, which is -2 as a signed 32-bit number. The negative
    // value also shows that the sign survives.
    const uint8_t le[4] = {0xfe, 0xff, 0xff, 0xff};
    ASSERT_EQ(m.AddData("n", kInt32Type, le, 4), kOk);
    int32_t v = 0;
    ASSERT_EQ(m.FindInt32("n", &v), kOk);
    EXPECT_EQ(v, -2);
}

TEST(MessageFields, EnumerationKeepsInsertionOrder)
{
    Message m;
    ASSERT_EQ(kOk, m.AddInt32("zeta", 1));
    ASSERT_EQ(kOk, m.AddString("alpha", "a"));
    ASSERT_EQ(kOk, m.AddInt32("mid", 2));
    ASSERT_EQ(kOk, m.AddInt32("mid", 3));
    ASSERT_EQ(kOk, m.AddString("beta", "b"));
    ASSERT_EQ(kOk, m.AddInt32("zeta", 4));  // appends a value, does not move the field

    // Counts names and not values: six values were added under four names.
    ASSERT_EQ(m.CountNames(kAnyType), 4);
    EXPECT_EQ(m.CountNames(kInt32Type), 2);
    EXPECT_EQ(m.CountNames(kStringType), 2);
    EXPECT_EQ(m.CountNames(kBoolType), 0);

    const char* expectedNames[] = {"zeta", "alpha", "mid", "beta"};
    const type_code expectedTypes[] = {kInt32Type, kStringType, kInt32Type, kStringType};
    const int32_t expectedCounts[] = {2, 1, 2, 1};
    for (int32_t i = 0; i < 4; ++i) {
        const char* name = nullptr;
        type_code type = 0;
        int32_t count = 0;
        ASSERT_EQ(m.GetInfo(kAnyType, i, &name, &type, &count), kOk);
        EXPECT_STREQ(name, expectedNames[i]);
        EXPECT_EQ(type, expectedTypes[i]);
        EXPECT_EQ(count, expectedCounts[i]);
    }
    const char* name = nullptr;
    // Four fields have the indexes 0 to 3, so 4 is the first one past the end. The failed calls
    // must leave the name pointer null.
    EXPECT_EQ(m.GetInfo(kAnyType, 4, &name, nullptr, nullptr), kErrBadIndex);
    EXPECT_EQ(m.GetInfo(kAnyType, -1, &name, nullptr, nullptr), kErrBadIndex);
    EXPECT_EQ(name, nullptr);

    // With a type given, the index counts only fields of that type: "alpha" is string 0 and "beta"
    // string 1, although "beta" is the last of all four fields.
    ASSERT_EQ(m.GetInfo(kStringType, 1, &name, nullptr, nullptr), kOk);
    EXPECT_STREQ(name, "beta");
    EXPECT_EQ(m.GetInfo(kStringType, 2, &name, nullptr, nullptr), kErrBadIndex);
    // "zeta" is int32 field 0 and "mid" is 1; the string field between them is skipped.
    ASSERT_EQ(m.GetInfo(kInt32Type, 1, &name, nullptr, nullptr), kOk);
    EXPECT_STREQ(name, "mid");

    type_code type;
    int32_t count;
    EXPECT_EQ(m.GetInfo("nope", &type, &count), kErrNameNotFound);
}

TEST(MessageFields, ReplaceChangesOneValueAndKeepsTheOthers)
{
    Message m;
    ASSERT_EQ(kOk, m.AddString("s", "first"));
    ASSERT_EQ(kOk, m.AddString("s", "second"));
    ASSERT_EQ(kOk, m.AddString("s", "third"));
    ASSERT_EQ(kOk, m.AddInt32("i", 1));
    ASSERT_EQ(kOk, m.AddInt32("i", 2));

    // One value grows and another shrinks to nothing, so a mistake in moving the neighbouring
    // values would show when all three are read back.
    ASSERT_EQ(m.ReplaceString("s", 1, "a much longer second value"), kOk);
    ASSERT_EQ(m.ReplaceString("s", 0, ""), kOk);
    ASSERT_EQ(m.ReplaceInt32("i", 1, -20), kOk);
    std::string s;
    ASSERT_EQ(kOk, m.FindString("s", 0, &s));
    EXPECT_EQ(s, "");
    ASSERT_EQ(kOk, m.FindString("s", 1, &s));
    EXPECT_EQ(s, "a much longer second value");
    ASSERT_EQ(kOk, m.FindString("s", 2, &s));
    EXPECT_EQ(s, "third");
    int32_t i;
    ASSERT_EQ(kOk, m.FindInt32("i", 0, &i));
    EXPECT_EQ(i, 1);
    ASSERT_EQ(kOk, m.FindInt32("i", 1, &i));
    EXPECT_EQ(i, -20);

    // Three strings have the indexes 0 to 2. Replacing does not append a value at the end, and it
    // does not create a missing field or change a type either.
    EXPECT_EQ(m.ReplaceString("s", 3, "x"), kErrBadIndex);
    EXPECT_EQ(m.ReplaceString("i", 0, "x"), kErrBadType);
    EXPECT_EQ(m.ReplaceString("none", 0, "x"), kErrNameNotFound);
    EXPECT_EQ(m.ReplaceInt32("s", 0, 1), kErrBadType);
    EXPECT_EQ(m.ReplaceInt32("i", 2, 1), kErrBadIndex);
    EXPECT_EQ(m.ReplaceInt32("none", 0, 1), kErrNameNotFound);

    // The replaced message still flattens into a valid one.
    Message back;
    // The temporary strings from Flat() live until the end of the full expression, so the pointer
    // stays valid during the call.
    ASSERT_EQ(back.Unflatten(test::Flat(m).data(), test::Flat(m).size()), kOk);
    EXPECT_EQ(test::Flat(back), test::Flat(m));
}

TEST(MessageFields, RemoveNameAndMakeEmpty)
{
    Message m(kSetProperty);
    ASSERT_EQ(kOk, m.AddInt32("a", 1));
    ASSERT_EQ(kOk, m.AddInt32("b", 2));
    ASSERT_EQ(kOk, m.AddInt32("c", 3));
    ASSERT_EQ(m.RemoveName("b"), kOk);
    EXPECT_FALSE(m.HasField("b"));
    EXPECT_EQ(m.RemoveName("b"), kErrNameNotFound);
    EXPECT_EQ(m.RemoveName(nullptr), kErrNameNotFound);
    const char* name;
    // Removing "b" closes the gap: "c" moves from index 2 to index 1 and the order of the rest is
    // kept.
    ASSERT_EQ(m.GetInfo(kAnyType, 1, &name, nullptr, nullptr), kOk);
    EXPECT_STREQ(name, "c");

    // Gives the message a current specifier, so that the check at the end can tell whether
    // MakeEmpty() resets it together with the fields.
    ASSERT_EQ(kOk, m.AddSpecifier("Name"));
    m.MakeEmpty();
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_EQ(m.CountNames(kAnyType), 0);
    // MakeEmpty() clears the fields but keeps the code, so a message can be filled again for the
    // same purpose.
    EXPECT_EQ(m.what, kSetProperty);
    int32_t index;
    // With its records gone the message must no longer point at a specifier, and asking for one is
    // an error.
    EXPECT_EQ(m.GetCurrentSpecifier(&index), kErrBadScriptSyntax);
}

TEST(MessageFields, CopiesAreDeepAndMovesLeaveAnEmptyMessage)
{
    Message original = test::RichMessage();
    const std::string before = test::Flat(original);
    Message copy = original;
    // Changes an existing value and adds a field, since shared storage could show up in the
    // original through either of them.
    ASSERT_EQ(kOk, copy.ReplaceString("text", 0, "changed"));
    ASSERT_EQ(kOk, copy.AddInt32("extra", 1));
    EXPECT_EQ(test::Flat(original), before);

    Message assigned;
    // Assignment must replace the old contents: a leftover "old" field would change the flattened
    // bytes.
    ASSERT_EQ(kOk, assigned.AddInt32("old", 1));
    assigned = original;
    EXPECT_EQ(test::Flat(assigned), before);

    Message moved = std::move(original);
    EXPECT_EQ(test::Flat(moved), before);
    EXPECT_TRUE(original.IsEmpty());  // NOLINT(bugprone-use-after-move): defined as empty
    EXPECT_EQ(original.CountNames(kAnyType), 0);
    EXPECT_EQ(original.AddInt32("again", 1), kOk);  // and usable
    EXPECT_TRUE(original.HasField("again"));

    Message self = test::RichMessage();
    // Going through a reference makes the self-assignment less obvious to the compiler, which
    // might otherwise warn about it.
    Message& alias = self;
    self = alias;
    // The sample is built anew but gives the same bytes each time, so it can be compared with
    // those taken at the start. An assignment that clears the target before copying would leave
    // nothing here.
    EXPECT_EQ(test::Flat(self), before);
}

}  // namespace
}  // namespace zyl
