// The transport's frame header: round trip and the headers a server must refuse.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "messaging/Frame.h"
#include "messaging/Message.h"

namespace zyl {
namespace {

TEST(FrameTest, HeaderRoundTrip)
{
    frame::Header in;
    // 1234 is 0x04d2, so the low byte 0xd2 comes first, at offset 4 just after the four magic
    // bytes, and 0x04 follows.
    in.length = 1234;
    in.flags = frame::kWantsReply;
    in.status = kErrBadHandler;
    // Eight different bytes, so a swapped or dropped byte cannot go unnoticed. The token below
    // sets the high bits to catch truncation to 32 bits.
    in.serial = 0x0102030405060708ull;
    in.token = 0xfffffffffffffff0ull;
    uint8_t bytes[frame::kHeaderSize];
    frame::EncodeHeader(in, bytes);
    EXPECT_EQ(0, std::memcmp(bytes, "ZYLF", 4));
    EXPECT_EQ(bytes[4], 0xd2);  // little-endian length
    EXPECT_EQ(bytes[5], 0x04);
    frame::Header out;
    ASSERT_EQ(kOk, frame::DecodeHeader(bytes, &out));
    EXPECT_EQ(out.length, in.length);
    EXPECT_EQ(out.flags, in.flags);
    EXPECT_EQ(out.status, in.status);
    EXPECT_EQ(out.serial, in.serial);
    EXPECT_EQ(out.token, in.token);
}

// Each row damages one thing in a valid header and expects a particular error: an excessive length
// is kErrTooLarge, bad magic or flags are kErrBadData.
TEST(FrameTest, RefusedHeaders)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*spoil)(uint8_t*);
        status_t expected;
    };
    const Case cases[] = {
        {"wrong magic", [](uint8_t* b) { b[0] = 'X'; }, kErrBadData},
        {"unknown flag", [](uint8_t* b) { b[8] = 0x04; }, kErrBadData},
        {"request and reply at once", [](uint8_t* b) { b[8] = 0x03; }, kErrBadData},
        {"length one over the cap",
         [](uint8_t* b) {
             const uint32_t len = Message::kMaxFlattenedSize + 1;
             std::memcpy(b + 4, &len, 4);  // the test machine is little-endian like the wire
         },
         kErrTooLarge},
        {"length 4 GiB", [](uint8_t* b) { std::memset(b + 4, 0xff, 4); }, kErrTooLarge},
    };
    for (const Case& c : cases) {
        // Built afresh for each row, so the only defect is the one that row introduces.
        frame::Header good;
        good.flags = frame::kWantsReply;
        uint8_t bytes[frame::kHeaderSize];
        frame::EncodeHeader(good, bytes);
        c.spoil(bytes);
        frame::Header out;
        // A marker that shows whether a failed decode wrote to the output.
        out.serial = 77;
        EXPECT_EQ(c.expected, frame::DecodeHeader(bytes, &out)) << c.name;
        EXPECT_EQ(out.serial, 77u) << c.name << ": the header must be untouched on failure";
    }
}

// The cap is inclusive. Only a header exists here, so decoding judges the length by the cap and
// does not ask for the payload.
TEST(FrameTest, LengthExactlyAtTheCapIsAccepted)
{
    frame::Header in;
    in.length = Message::kMaxFlattenedSize;
    uint8_t bytes[frame::kHeaderSize];
    frame::EncodeHeader(in, bytes);
    frame::Header out;
    EXPECT_EQ(kOk, frame::DecodeHeader(bytes, &out));
    EXPECT_EQ(out.length, Message::kMaxFlattenedSize);
}

TEST(FrameTest, BuildFrameCarriesTheMessage)
{
    Message msg(kGetProperty);
    ASSERT_EQ(kOk, msg.AddSpecifier("Name"));
    // The length is left unset, because BuildFrame works it out from the flattened message; the
    // check on the decoded length below relies on that.
    frame::Header header;
    header.flags = frame::kWantsReply;
    header.serial = 9;
    std::string bytes;
    frame::BuildFrame(header, &msg, &bytes);
    // Must hold before the rest runs: decoding reads a full header, and the unsigned subtraction
    // below would wrap on a shorter buffer.
    ASSERT_GT(bytes.size(), frame::kHeaderSize);
    frame::Header out;
    ASSERT_EQ(kOk, frame::DecodeHeader(reinterpret_cast<const uint8_t*>(bytes.data()), &out));
    EXPECT_EQ(out.length, bytes.size() - frame::kHeaderSize);
    EXPECT_EQ(out.serial, 9u);
    Message back;
    ASSERT_EQ(kOk, back.Unflatten(bytes.data() + frame::kHeaderSize, out.length));
    EXPECT_EQ(back.what, kGetProperty);
    const char* prop = nullptr;
    ASSERT_EQ(kOk, back.GetCurrentSpecifier(nullptr, nullptr, nullptr, &prop));
    EXPECT_STREQ(prop, "Name");
}

// kErrWouldBlock means the bytes so far are fine but more are needed, while kErrBadData means that
// waiting will not help.
TEST(FrameTest, ParseFrameTakesOnlyWholeFramesAndTrustsNoLength)
{
    Message msg(kGetProperty);
    (void)msg.AddSpecifier("Name");
    frame::Header header;
    header.flags = frame::kWantsReply;
    header.serial = 5;
    std::string one;
    frame::BuildFrame(header, &msg, &one);
    // Two frames back to back, as a stream may deliver them; only the first may be reported.
    const std::string two = one + one;
    // Just a header that announces the largest allowed payload, with none of it present. The
    // parser must compare the announced length with the bytes offered before relying on it.
    std::string huge(frame::kHeaderSize, '\0');
    frame::Header big;
    big.length = Message::kMaxFlattenedSize;
    frame::EncodeHeader(big, reinterpret_cast<uint8_t*>(huge.data()));
    std::string bad = one;
    // Spoils the second magic byte. The row offers only the header, so the refusal has to come
    // without waiting for the payload.
    bad[1] = 'X';
    struct Case {
        const char* name;
        std::string bytes;
        size_t size;  // bytes offered
        status_t expected;
    };
    const Case cases[] = {
        {"nothing", one, 0, kErrWouldBlock},
        {"part of a header", one, frame::kHeaderSize - 1, kErrWouldBlock},
        {"a header without its payload", one, frame::kHeaderSize, kErrWouldBlock},
        {"one byte short", one, one.size() - 1, kErrWouldBlock},
        {"a whole frame", one, one.size(), kOk},
        {"a frame and part of the next", two, one.size() + 3, kOk},
        {"a maximal length, nothing of it there", huge, huge.size(), kErrWouldBlock},
        {"a bad magic", bad, frame::kHeaderSize, kErrBadData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame::Header out;
        size_t total = 0;
        EXPECT_EQ(c.expected, frame::ParseFrame(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                                c.size, &out, &total));
        if (c.expected == kOk) {
            // The total covers the header and payload of the first frame only, even in the row
            // that offers three bytes of the next one, so a reader knows where that next frame
            // begins.
            EXPECT_EQ(total, one.size());
            EXPECT_EQ(out.serial, 5u);
            EXPECT_EQ(out.length, one.size() - frame::kHeaderSize);
        }
    }
}

}  // namespace
}  // namespace zyl
