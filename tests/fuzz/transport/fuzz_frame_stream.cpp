// Takes arbitrary bytes apart as a stream of frames twice: once whole, and once as they would
// come from a socket, in pieces of random sizes into a buffer that keeps the partial rest, as
// the server does. Both must find the same frames with the same payloads and end the same
// way; every payload that unflattens must flatten back to itself.
//
// The first eight bytes choose where the stream is cut; the rest is the stream.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../FuzzCheck.h"
#include "messaging/Frame.h"
#include "messaging/Message.h"

namespace {

using namespace zyl;

struct Decoded {
    std::vector<frame::Header> headers;
    std::vector<std::string> payloads;
    status_t end = kErrWouldBlock;  // how it stopped: more wanted, or a bad header
    size_t left = 0;                // bytes held that make no whole frame
};

bool SameHeader(const frame::Header& a, const frame::Header& b)
{
    return a.length == b.length && a.flags == b.flags && a.status == b.status &&
           a.serial == b.serial && a.token == b.token;
}

// Takes every whole frame off the front of `buf`; false once the stream is broken.
bool TakeFrames(std::vector<uint8_t>* buf, Decoded* out)
{
    size_t offset = 0;
    for (;;) {
        frame::Header header;
        size_t total = 0;
        const status_t status =
            frame::ParseFrame(buf->data() + offset, buf->size() - offset, &header, &total);
        if (status == kErrWouldBlock)
            break;
        if (status != kOk) {
            FUZZ_CHECK(status == kErrBadData || status == kErrTooLarge);
            out->end = status;
            return false;
        }
        FUZZ_CHECK(total == frame::kHeaderSize + header.length);
        FUZZ_CHECK(header.length <= Message::kMaxFlattenedSize);
        FUZZ_CHECK(offset + total <= buf->size());
        const uint8_t* payload = buf->data() + offset + frame::kHeaderSize;
        out->headers.push_back(header);
        out->payloads.emplace_back(reinterpret_cast<const char*>(payload), header.length);
        Message msg;
        if (msg.Unflatten(payload, header.length) == kOk) {
            std::string again;
            msg.Flatten(&again);
            FUZZ_CHECK(again.size() == header.length &&
                       std::memcmp(again.data(), payload, header.length) == 0);
        }
        offset += total;
    }
    buf->erase(buf->begin(), buf->begin() + long(offset));
    // What is left is a frame still arriving: short of a header, or of its payload.
    if (buf->size() >= frame::kHeaderSize) {
        frame::Header header;
        FUZZ_CHECK(frame::DecodeHeader(buf->data(), &header) == kOk);
        FUZZ_CHECK(buf->size() < frame::kHeaderSize + header.length);
    }
    out->left = buf->size();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8)
        return 0;
    uint64_t seed = 0;
    std::memcpy(&seed, data, 8);
    const uint8_t* stream = data + 8;
    const size_t length = size - 8;

    Decoded whole;
    std::vector<uint8_t> all(stream, stream + length);
    TakeFrames(&all, &whole);

    Decoded pieces;
    std::vector<uint8_t> buf;
    size_t at = 0;
    seed |= 1;
    while (at < length) {
        // A small generator picks each piece's size: 1 byte up to a few frames.
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        const size_t piece = std::min(length - at, size_t(1 + seed % 97));
        buf.insert(buf.end(), stream + at, stream + at + piece);
        at += piece;
        if (!TakeFrames(&buf, &pieces))
            break;
    }

    FUZZ_CHECK(whole.headers.size() == pieces.headers.size());
    for (size_t i = 0; i < whole.headers.size(); ++i) {
        FUZZ_CHECK(SameHeader(whole.headers[i], pieces.headers[i]));
        FUZZ_CHECK(whole.payloads[i] == pieces.payloads[i]);
    }
    FUZZ_CHECK(whole.end == pieces.end);
    if (whole.end == kErrWouldBlock)
        FUZZ_CHECK(whole.left == pieces.left);
    return 0;
}
