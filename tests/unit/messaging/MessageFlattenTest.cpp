/*
 * Checks the byte form of messages: flattening and reading back must lose nothing, the bytes must
 * match a fixed layout, and reading must stop at set limits on depth and size. The round-trip
 * cases build a message, flatten it with Flat and hand the bytes to Unflatten on a second object.
 * Two cases compare against bytes put together without Flatten, which catches an encoder and a
 * decoder that are wrong in the same way. The last case does similar checks on a Messenger alone.
 */
#include <string>

#include <gtest/gtest.h>

#include "MessageSamples.h"
#include "WireBytes.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"

namespace zyl {
namespace {

using test::Flat;
using test::WireBytes;

// The receiving message starts with a what of 12345, so a decoder that failed to set it would be
// noticed. Flattening the result again and comparing bytes also covers field order and the current
// specifier index. The checks are EXPECT because gtest's ASSERT macros need a function that
// returns void.
Message RoundTrip(const Message& m)
{
    const std::string flat = Flat(m);
    Message back(12345);
    EXPECT_EQ(back.Unflatten(flat.data(), flat.size()), kOk);
    EXPECT_EQ(Flat(back), flat);
    return back;
}

TEST(MessageFlatten, RichMessageRoundTrips)
{
    const Message original = test::RichMessage();
    Message back = RoundTrip(original);
    EXPECT_EQ(back.what, kGetProperty);
    EXPECT_EQ(back.CountNames(kAnyType), original.CountNames(kAnyType));
    // Names are compared by position, so the order in which fields were added has to survive as
    // well.
    for (int32_t i = 0; i < original.CountNames(kAnyType); ++i) {
        const char* a;
        const char* b;
        type_code ta, tb;
        int32_t ca, cb;
        ASSERT_EQ(original.GetInfo(kAnyType, i, &a, &ta, &ca), kOk);
        ASSERT_EQ(back.GetInfo(kAnyType, i, &b, &tb, &cb), kOk);
        EXPECT_STREQ(a, b);
        EXPECT_EQ(ta, tb);
        EXPECT_EQ(ca, cb);
    }
    std::string s;
    ASSERT_EQ(back.FindString("text", 2, &s), kOk);
    EXPECT_EQ(s, "gr\xc3\xbc\xc3\x9f dich \xe2\x9c\x93");
    // An empty string in the middle of a field is a value of its own; losing it would shift the
    // one at index 2.
    ASSERT_EQ(back.FindString("text", 1, &s), kOk);
    EXPECT_EQ(s, "");
    Rect r;
    ASSERT_EQ(back.FindRect("frame", 1, &r), kOk);
    EXPECT_EQ(r, Rect(-1.5f, 2.25f, 3, 4));
    Messenger target;
    ASSERT_EQ(back.FindMessenger("target", &target), kOk);
    EXPECT_EQ(target, Messenger(1234, 99, 77));
    Message inner;
    ASSERT_EQ(back.FindMessage("nested", &inner), kOk);
    ASSERT_EQ(inner.FindString("name", &s), kOk);
    EXPECT_EQ(s, "inside");
    int32_t index;
    // RichMessage adds two specifiers, so the current one is the second, at index 1.
    ASSERT_EQ(back.GetCurrentSpecifier(&index), kOk);
    EXPECT_EQ(index, 1);
}

TEST(MessageFlatten, EmptyMessageKeepsItsWhat)
{
    Message back = RoundTrip(Message(kCountProperties));
    EXPECT_EQ(back.what, kCountProperties);
    EXPECT_TRUE(back.IsEmpty());
    // A message without fields is just its header: eight fixed opening bytes, then what, current
    // specifier index and field count at four bytes each.
    EXPECT_EQ(Flat(Message()).size(), 20u);
}

TEST(MessageFlatten, UnicodeNamesAndManyValues)
{
    Message m(0xffffffffu);
    ASSERT_EQ(kOk, m.AddString("\xe5\x90\x8d\xe5\x89\x8d", "\xf0\x9f\x98\x80 emoji"));
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(kOk, m.AddInt32("many", i * 3 - 1000));
    Message back = RoundTrip(m);
    EXPECT_EQ(back.what, 0xffffffffu);
    std::string s;
    ASSERT_EQ(back.FindString("\xe5\x90\x8d\xe5\x89\x8d", &s), kOk);
    EXPECT_EQ(s, "\xf0\x9f\x98\x80 emoji");
    int32_t v;
    // Index 999 is the last of the 1000 values: 999 * 3 - 1000 = 1997.
    ASSERT_EQ(back.FindInt32("many", 999, &v), kOk);
    EXPECT_EQ(v, 999 * 3 - 1000);
}

TEST(MessageFlatten, FlattenAppendsAndSizeIsExact)
{
    const Message m = test::RichMessage();
    std::string out = "prefix";
    m.Flatten(&out);
    // FlattenedSize counts only the message's own bytes, so the 6 bytes already in the string are
    // added here.
    EXPECT_EQ(out.size(), 6 + m.FlattenedSize());
    EXPECT_EQ(out.substr(0, 6), "prefix");
    EXPECT_EQ(out.substr(6), Flat(m));
}

// The exact bytes of a small message, as the format document describes them.
TEST(MessageFlatten, LayoutMatchesTheDocument)
{
    Message m(kGetProperty);
    ASSERT_EQ(kOk, m.AddInt32("n", 5));
    ASSERT_EQ(kOk, m.AddString("s", "hi"));
    ASSERT_EQ(kOk, m.AddString("s", ""));
    ASSERT_EQ(kOk, m.AddBool("b", true));
    ASSERT_EQ(kOk, m.AddRect("r", Rect(1, 2, 3, 4)));
    ASSERT_EQ(kOk, m.AddMessenger("m", Messenger(7, 8, 9)));
    ASSERT_EQ(kOk, m.AddSpecifier("Name"));

    WireBytes spec;
    // This nested record has no specifiers of its own, so its current index is -1. Strings are
    // stored with their closing zero, so "Name" takes 5 bytes; the length is passed explicitly
    // because a plain literal would stop at that zero.
    spec.MessageHeader(kDirectSpecifier, -1, 1)
        .Field("property", kStringType, std::string("Name\0", 5));
    WireBytes expected;
    // Index 0 is the single specifier. The field count is 6, not 7, because both "s" values share
    // one field. Integers are little endian, so 5 becomes 05 00 00 00.
    expected.MessageHeader(0x50474554, 0, 6)
        .Field("n", 0x4c4f4e47, std::string("\x05\0\0\0", 4))
        .Sized("s")
        .U32(0x43535452)
        .U32(2)
        .Sized(std::string("hi\0", 3))
        .Sized(std::string("\0", 1))
        .Field("b", 0x424f4f4c, "\x01")
        .Sized("r")
        .U32(0x52454354)
        .U32(1)
        .U32(16)
        .U32(0x3f800000)
        .U32(0x40000000)
        .U32(0x40400000)
        .U32(0x40800000)  // 1.0f 2.0f 3.0f 4.0f
        .Sized("m")
        .U32(0x4d4e4752)
        .U32(1)
        .U32(20)
        .U32(7)
        .U64(8)
        .U64(9)
        .Field("specifiers", 0x4d534747, spec.Bytes());
    EXPECT_EQ(Flat(m), expected.Bytes());
    // The opening eight bytes are also checked against a literal, independent of what WireBytes
    // writes for a header.
    EXPECT_EQ(Flat(m).substr(0, 8), std::string("ZMSG\x01\0\0\0", 8));
}

// The worked example of docs/wire-format.md, byte for byte.
TEST(MessageFlatten, DocumentedExampleIsExact)
{
    // After the 20-byte header come the name length 0x0a, "specifiers", the type, a count of 1 and
    // the value size 0x31. That size is 49: the nested header takes 20 bytes, and its field takes
    // 4 + 8 + 4 + 4 + 4 + 5 = 29.
    const unsigned char documented[] = {
        0x5a, 0x4d, 0x53, 0x47, 0x01, 0x00, 0x00, 0x00, 0x54, 0x45, 0x47, 0x50, 0x00, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x73, 0x70, 0x65, 0x63,
        0x69, 0x66, 0x69, 0x65, 0x72, 0x73, 0x47, 0x47, 0x53, 0x4d, 0x01, 0x00, 0x00, 0x00,
        0x31, 0x00, 0x00, 0x00, 0x5a, 0x4d, 0x53, 0x47, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00,
        0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00,
        0x70, 0x72, 0x6f, 0x70, 0x65, 0x72, 0x74, 0x79, 0x52, 0x54, 0x53, 0x43, 0x01, 0x00,
        0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x4e, 0x61, 0x6d, 0x65, 0x00,
    };
    Message m(kGetProperty);
    ASSERT_EQ(kOk, m.AddSpecifier("Name"));
    EXPECT_EQ(Flat(m), std::string(reinterpret_cast<const char*>(documented), sizeof documented));
    Message back;
    ASSERT_EQ(back.Unflatten(documented, sizeof documented), kOk);
    const char* property = nullptr;
    ASSERT_EQ(back.GetCurrentSpecifier(nullptr, nullptr, nullptr, &property), kOk);
    EXPECT_STREQ(property, "Name");
}

// Building deeper than the limit is allowed; reading it back is not.
TEST(MessageFlatten, NestingLimitIsSixtyFourLevels)
{
    const std::string atLimit = Flat(test::Chain(Message::kMaxNesting));
    Message back;
    ASSERT_EQ(back.Unflatten(atLimit.data(), atLimit.size()), kOk);
    EXPECT_EQ(Flat(back), atLimit);

    const std::string over = Flat(test::Chain(Message::kMaxNesting + 1));
    // The message still holds the chain read just before, so the two checks below prove that a
    // failed read clears old contents and resets what to 0.
    EXPECT_EQ(back.Unflatten(over.data(), over.size()), kErrTooLarge);
    EXPECT_TRUE(back.IsEmpty());
    EXPECT_EQ(back.what, 0u);
}

TEST(MessageFlatten, DeepBuiltMessagesCanStillBeRead)
{
    const int levels = 100;
    Message m = test::Chain(levels);
    int depth = 1;
    int32_t level = -1;
    // Chain numbers its levels from 0 at the outside, so at depth 1 the value is 0 and at depth
    // 100 it is 99. The innermost message has no child, which ends the loop.
    for (;;) {
        ASSERT_EQ(m.FindInt32("level", &level), kOk);
        EXPECT_EQ(level, depth - 1);
        Message child;
        if (m.FindMessage("child", &child) != kOk)
            break;
        m = std::move(child);
        ++depth;
    }
    EXPECT_EQ(depth, levels);
    // Only the innermost message holds 99, so finding it shows that the text reaches the bottom of
    // the chain.
    EXPECT_NE(test::Chain(levels).ToString().find("[0] 99"), std::string::npos);
}

TEST(MessageFlatten, SizeLimitIsSixteenMebibytes)
{
    // A raw value that makes the flattened message one byte over the limit.
    Message probe;
    // An empty value measures what the header, the name and the bookkeeping cost; the payload is
    // then sized to land exactly on the limit.
    ASSERT_EQ(kOk, probe.AddData("blob", test::kRawType, nullptr, 0));
    const size_t overhead = probe.FlattenedSize();
    const std::string blob(Message::kMaxFlattenedSize - overhead, 'x');

    Message atLimit;
    ASSERT_EQ(atLimit.AddData("blob", test::kRawType, blob.data(), blob.size()), kOk);
    ASSERT_EQ(atLimit.FlattenedSize(), Message::kMaxFlattenedSize);
    std::string flat = Flat(atLimit);
    Message back;
    ASSERT_EQ(back.Unflatten(flat.data(), flat.size()), kOk);

    Message over;
    ASSERT_EQ(over.AddData("blob", test::kRawType, blob.data(), blob.size()), kOk);
    // An empty second value adds no payload, but its length still has to be written, and that
    // pushes the message past the limit.
    ASSERT_EQ(over.AddData("blob", test::kRawType, "", 0), kOk);
    flat = Flat(over);
    ASSERT_GT(flat.size(), Message::kMaxFlattenedSize);
    EXPECT_EQ(back.Unflatten(flat.data(), flat.size()), kErrTooLarge);
    EXPECT_TRUE(back.IsEmpty());

    // No single value may exceed what could ever travel.
    const std::string huge(Message::kMaxFlattenedSize + 1, 'y');
    // The limit for a single value is checked when it is added, and a refused add must not leave
    // an empty "huge" field behind.
    EXPECT_EQ(over.AddData("huge", test::kRawType, huge.data(), huge.size()), kErrTooLarge);
    EXPECT_EQ(over.AddString("huge", huge), kErrTooLarge);
    EXPECT_FALSE(over.HasField("huge"));
}

TEST(MessageFlatten, MessengerFormIsTwentyLittleEndianBytes)
{
    uint8_t out[Messenger::kFlattenedSize];
    // Each byte of the three numbers is different, so swapped fields or a wrong byte order would
    // show: 0x01020304 must come out as 04 03 02 01. The sizes are 4 + 8 + 8 = 20.
    Messenger(0x01020304, 0x1112131415161718ull, 0x2122232425262728ull).Flatten(out);
    const std::string expected =
        WireBytes().U32(0x01020304).U64(0x1112131415161718ull).U64(0x2122232425262728ull).Bytes();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), sizeof out), expected);

    Messenger back;
    ASSERT_EQ(Messenger::Unflatten(out, sizeof out, &back), kOk);
    EXPECT_EQ(back.Team(), 0x01020304);
    EXPECT_EQ(back.StartTime(), 0x1112131415161718ull);
    EXPECT_EQ(back.Token(), 0x2122232425262728ull);

    Messenger empty;
    // All zeros is readable and yields a messenger that is not valid, rather than an error.
    Messenger(0, 0, 0).Flatten(out);
    ASSERT_EQ(Messenger::Unflatten(out, sizeof out, &empty), kOk);
    EXPECT_FALSE(empty.IsValid());

    // The three failing reads below share this object, and the final comparison shows that none of
    // them wrote to it.
    Messenger untouched(5, 5, 5);
    EXPECT_EQ(Messenger::Unflatten(out, sizeof out - 1, &untouched), kErrBadData);
    EXPECT_EQ(Messenger::Unflatten(nullptr, sizeof out, &untouched), kErrBadData);
    // A negative process id would address a process group; it is refused.
    const std::string negative = WireBytes().U32(0xffffffffu).U64(0).U64(0).Bytes();
    EXPECT_EQ(Messenger::Unflatten(negative.data(), negative.size(), &untouched), kErrBadData);
    EXPECT_EQ(untouched, Messenger(5, 5, 5));
}

}  // namespace
}  // namespace zyl
