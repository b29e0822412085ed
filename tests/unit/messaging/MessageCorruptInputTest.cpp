// Hostile and damaged flattened messages: each must give an error and an empty message, or
// a valid message that flattens back to exactly the same bytes. Never a crash or an
// over-read (this file also runs under AddressSanitizer).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MessageSamples.h"
#include "WireBytes.h"
#include "messaging/Message.h"

namespace zyl {
namespace {

using test::Flat;
using test::WireBytes;

// Unflattens a private copy of exactly `bytes`, so that AddressSanitizer sees any read
// past the end.
status_t Read(const std::string& bytes, Message* out)
{
    // A std::string has a NUL after its last byte and may keep short contents inside itself, so a
    // read one byte too far could go unseen there.
    std::vector<uint8_t> exact(bytes.begin(), bytes.end());
    // An empty input is passed as a null pointer with size 0, so this path is covered too.
    return out->Unflatten(exact.empty() ? nullptr : exact.data(), exact.size());
}

::testing::AssertionResult ErrorOrFaithful(const std::string& bytes)
{
    // The code 77 and the field are there to be lost: a refusal must clear both, and an accepted
    // input must replace them, or the comparison of bytes fails.
    Message m(77);
    EXPECT_EQ(kOk, m.AddInt32("stale", 1));
    status_t status = Read(bytes, &m);
    if (status == kOk) {
        // Equal bytes are a stricter test than success alone: an input that is read but written
        // back in another form counts as a failure.
        if (Flat(m) != bytes)
            return ::testing::AssertionFailure() << "accepted but flattens differently";
        return ::testing::AssertionSuccess();
    }
    if (status != kErrBadData && status != kErrTooLarge)
        return ::testing::AssertionFailure() << "unexpected status " << StatusText(status);
    // A refused read may not leave half of the fields behind, nor the old ones.
    if (!m.IsEmpty() || m.what != 0)
        return ::testing::AssertionFailure() << "refused but not left empty";
    return ::testing::AssertionSuccess();
}

TEST(MessageCorruptInput, EveryTruncationIsRefused)
{
    const std::string flat = Flat(test::RichMessage());
    // Runs from the empty input to one byte short of the whole; the full length is left out
    // because it is valid.
    for (size_t n = 0; n < flat.size(); ++n) {
        SCOPED_TRACE(n);
        Message m(5);
        EXPECT_NE(Read(flat.substr(0, n), &m), kOk);
        EXPECT_TRUE(m.IsEmpty());
    }
}

TEST(MessageCorruptInput, EverySingleByteChangeIsRefusedOrFaithful)
{
    // Kept small because the test tries 255 other values at each byte, with several reads for
    // each, yet it holds several field types and a specifier.
    Message small(kGetProperty);
    ASSERT_EQ(kOk, small.AddString("s", "ab"));
    ASSERT_EQ(kOk, small.AddInt32("i", 3));
    ASSERT_EQ(kOk, small.AddBool("b", false));
    ASSERT_EQ(kOk, small.AddSpecifier("View", 1));
    const std::string flat = Flat(small);
    int accepted = 0;
    for (size_t pos = 0; pos < flat.size(); ++pos) {
        for (int value = 0; value < 256; ++value) {
            // The unchanged byte would give the original message, which is valid and would make
            // the count of accepted changes meaningless.
            if (uint8_t(flat[pos]) == value)
                continue;
            std::string changed = flat;
            changed[pos] = char(value);
            ASSERT_TRUE(ErrorOrFaithful(changed)) << "byte " << pos << " set to " << value;
            Message m;
            // Counts the changes that were read successfully. Without this a reader that refuses
            // everything would pass the loop.
            accepted += Read(changed, &m) == kOk;
        }
    }
    // Changes of the what code and of value bytes are legitimate messages.
    EXPECT_GT(accepted, 0);
}

TEST(MessageCorruptInput, EveryTruncatedOrExtendedNestedValueIsRefused)
{
    Message m;
    // Shows that the whole value is fine as a nested message, so the cuts below are the only
    // reason for a refusal.
    ASSERT_EQ(kOk, m.AddMessage("inner", test::RichMessage()));
    const std::string inner = Flat(test::RichMessage());
    // The lengths sit at the borders of the 20-byte header: nothing, one byte, one short of it,
    // and exactly the header, whose announced fields are then missing. The last two cut into the
    // fields.
    for (size_t n :
         {size_t(0), size_t(1), size_t(19), size_t(20), inner.size() / 2, inner.size() - 1}) {
        SCOPED_TRACE(n);
        // The outer field is consistent, since its stated size matches the shortened value. Only a
        // check of the nested message itself can find the damage.
        const std::string bytes = WireBytes()
                                      .MessageHeader(0, -1, 1)
                                      .Field("inner", kMessageType, inner.substr(0, n))
                                      .Bytes();
        Message out;
        EXPECT_EQ(Read(bytes, &out), kErrBadData);
    }
    // One byte too many inside the nested value is refused just as trailing bytes after a
    // top-level message are.
    const std::string extended =
        WireBytes().MessageHeader(0, -1, 1).Field("inner", kMessageType, inner + "x").Bytes();
    Message out;
    EXPECT_EQ(Read(extended, &out), kErrBadData);
}

// One input with the status that reading it must give. For kOk the bytes must also be exactly what
// flattening writes.
struct Crafted {
    const char* label;
    std::string bytes;
    status_t expected;
};

std::vector<Crafted> CraftedCases()
{
    // The length is given because the literal contains NUL bytes, which would otherwise end it
    // after one character. The bytes are the int32 1 with its lowest byte first.
    const std::string one = std::string("\x01\0\0\0", 4);
    // The valid message that many cases spoil in one respect, so a refusal points at that respect.
    const WireBytes good = WireBytes().MessageHeader(1, -1, 1).Field("n", kInt32Type, one);
    // A chain that is wrapped in one more message below, which brings it over the nesting limit
    // and gives kErrTooLarge instead of kErrBadData.
    Message deepest = test::Chain(Message::kMaxNesting);
    // A field is a sized name, a type, a value count and the sized values; cases that need a false
    // count or size write these parts by hand. The size 0xfffffff0 is 16 below 2^32, so adding 16
    // or more in 32 bits would wrap to a small number and pass a careless check. The oversized
    // input also has trailing bytes, yet must give kErrTooLarge, so the size limit is checked
    // first.
    std::vector<Crafted> cases = {
        {"the valid base case", good.Bytes(), kOk},
        {"empty input", "", kErrBadData},
        {"bad magic", WireBytes().Raw("ZMSH").U32(1).U32(0).U32(uint32_t(-1)).U32(0), kErrBadData},
        {"unknown version", WireBytes().Raw("ZMSG").U32(2).U32(0).U32(uint32_t(-1)).U32(0),
         kErrBadData},
        {"trailing garbage", good.Bytes() + "z", kErrBadData},
        {"trailing zero byte", good.Bytes() + std::string(1, '\0'), kErrBadData},
        {"field count past the end",
         WireBytes().MessageHeader(1, -1, 2).Field("n", kInt32Type, one), kErrBadData},
        {"huge field count",
         WireBytes().MessageHeader(1, -1, 0xffffffffu).Field("n", kInt32Type, one), kErrBadData},
        {"huge value count",
         WireBytes().MessageHeader(1, -1, 1).Sized("n").U32(kInt32Type).U32(0x7fffffff).Sized(one),
         kErrBadData},
        {"value count past the end",
         WireBytes().MessageHeader(1, -1, 1).Sized("n").U32(kInt32Type).U32(2).Sized(one),
         kErrBadData},
        {"zero values",
         WireBytes().MessageHeader(1, -1, 1).Sized("n").U32(kInt32Type).U32(0).U32(0).U32(0),
         kErrBadData},
        {"value size past the end",
         WireBytes()
             .MessageHeader(1, -1, 1)
             .Sized("n")
             .U32(kInt32Type)
             .U32(1)
             .U32(0xfffffff0u)
             .Raw(one),
         kErrBadData},
        {"name length past the end",
         WireBytes()
             .MessageHeader(1, -1, 1)
             .U32(0xffffffffu)
             .Raw("n")
             .U32(kInt32Type)
             .U32(1)
             .Sized(one),
         kErrBadData},
        {"empty name", WireBytes().MessageHeader(1, -1, 1).Field("", kInt32Type, one), kErrBadData},
        {"NUL inside a name",
         WireBytes().MessageHeader(1, -1, 1).Field(std::string("a\0b", 3), kInt32Type, one),
         kErrBadData},
        {"wildcard field type", WireBytes().MessageHeader(1, -1, 1).Field("n", kAnyType, one),
         kErrBadData},
        {"duplicate name",
         WireBytes()
             .MessageHeader(1, -1, 2)
             .Field("n", kInt32Type, one)
             .Field("n", kInt32Type, one),
         kErrBadData},
        {"same name, other type",
         WireBytes()
             .MessageHeader(1, -1, 2)
             .Field("n", kInt32Type, one)
             .Field("n", kStringType, std::string("x\0", 2)),
         kErrBadData},
        {"string without NUL", WireBytes().MessageHeader(1, -1, 1).Field("s", kStringType, "abc"),
         kErrBadData},
        {"empty string bytes", WireBytes().MessageHeader(1, -1, 1).Field("s", kStringType, ""),
         kErrBadData},
        {"string with inner NUL",
         WireBytes().MessageHeader(1, -1, 1).Field("s", kStringType, std::string("a\0b\0", 4)),
         kOk},
        {"int32 of 3 bytes", WireBytes().MessageHeader(1, -1, 1).Field("n", kInt32Type, "abc"),
         kErrBadData},
        {"int32 of 8 bytes", WireBytes().MessageHeader(1, -1, 1).Field("n", kInt32Type, "abcdefgh"),
         kErrBadData},
        {"bool of 2", WireBytes().MessageHeader(1, -1, 1).Field("b", kBoolType, "\x02"),
         kErrBadData},
        {"bool of 2 bytes",
         WireBytes().MessageHeader(1, -1, 1).Field("b", kBoolType, std::string(2, '\0')),
         kErrBadData},
        {"rect of 15 bytes",
         WireBytes().MessageHeader(1, -1, 1).Field("r", kRectType, std::string(15, '\0')),
         kErrBadData},
        {"messenger of 21 bytes",
         WireBytes().MessageHeader(1, -1, 1).Field("m", kMessengerType, std::string(21, '\0')),
         kErrBadData},
        {"messenger with negative pid",
         WireBytes().MessageHeader(1, -1, 1).Field(
             "m", kMessengerType, WireBytes().U32(0x80000000u).U64(0).U64(0).Bytes()),
         kErrBadData},
        {"raw data of any size",
         WireBytes().MessageHeader(1, -1, 1).Field("d", FourCC("abcd"), "whatever"), kOk},
        {"nested garbage", WireBytes().MessageHeader(1, -1, 1).Field("m", kMessageType, "garbage"),
         kErrBadData},
        {"nested bad string",
         WireBytes().MessageHeader(1, -1, 1).Field(
             "m", kMessageType,
             WireBytes().MessageHeader(0, -1, 1).Field("s", kStringType, "x").Bytes()),
         kErrBadData},
        {"nested too deep",
         WireBytes().MessageHeader(1, -1, 1).Field("m", kMessageType, Flat(deepest)), kErrTooLarge},
        {"specifier index without specifiers",
         WireBytes().MessageHeader(1, 0, 1).Field("n", kInt32Type, one), kErrBadData},
        {"specifier index below -1",
         WireBytes().MessageHeader(1, -2, 1).Field("n", kInt32Type, one), kErrBadData},
        {"specifier index past the records",
         WireBytes().MessageHeader(1, 1, 1).Field("specifiers", kMessageType, Flat(Message(1))),
         kErrBadData},
        {"specifier index on a string field",
         WireBytes().MessageHeader(1, 0, 1).Field("specifiers", kStringType, std::string("x\0", 2)),
         kErrBadData},
        {"specifier index on its record",
         WireBytes().MessageHeader(1, 0, 1).Field("specifiers", kMessageType, Flat(Message(1))),
         kOk},
        {"over the size limit", good.Bytes() + std::string(Message::kMaxFlattenedSize, '\0'),
         kErrTooLarge},
    };
    return cases;
}

TEST(MessageCorruptInput, CraftedCases)
{
    for (const Crafted& c : CraftedCases()) {
        SCOPED_TRACE(c.label);
        // The code and the field must be gone after a refusal, so the test does not start from an
        // empty message that would pass by itself.
        Message m(3);
        ASSERT_EQ(kOk, m.AddInt32("stale", 1));
        EXPECT_EQ(Read(c.bytes, &m), c.expected);
        if (c.expected == kOk) {
            // Accepted cases must survive the round trip unchanged, including a string with an
            // inner NUL and raw data of an unknown type.
            EXPECT_EQ(Flat(m), c.bytes);
        } else {
            EXPECT_TRUE(m.IsEmpty());
            EXPECT_EQ(m.what, 0u);
        }
    }
}

TEST(MessageCorruptInput, NullBufferIsRefused)
{
    Message m;
    EXPECT_EQ(m.Unflatten(nullptr, 0), kErrBadData);
    // 20 bytes is the size of a complete header, so the length alone looks plausible; the null
    // pointer must be noticed before anything is read.
    EXPECT_EQ(m.Unflatten(nullptr, 20), kErrBadData);
}

}  // namespace
}  // namespace zyl
