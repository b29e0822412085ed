// The transport's frame: a fixed 32-byte header followed by a flattened message. The layout
// is documented in docs/protocol.md. Private to the messaging library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "messaging/Codes.h"

namespace zyl {
class Message;
}

namespace zyl::frame {

constexpr size_t kHeaderSize = 32;
// A frame's payload is one flattened message, at most Message::kMaxFlattenedSize long; a
// longer length closes the connection before anything is allocated.

// The four bytes every header starts with, in this order on the wire.
constexpr char kMagic[4] = {'Z', 'Y', 'L', 'F'};

// Header flags.
constexpr uint32_t kWantsReply = 1u << 0;  // a request whose sender waits for an answer
constexpr uint32_t kIsReply = 1u << 1;     // the answer to the request with the same serial
constexpr uint32_t kKnownFlags = kWantsReply | kIsReply;

struct Header {
    uint32_t length = 0;  // payload bytes that follow the header
    uint32_t flags = 0;
    int32_t status = 0;   // in a reply: kOk, or the failure (then the payload is empty)
    uint64_t serial = 0;  // chosen by the sender, echoed in the reply
    uint64_t token = 0;   // the target handler of a request; 0: the application object
};

void EncodeHeader(const Header& header, uint8_t out[kHeaderSize]);
// kErrBadData for a wrong magic, unknown flags or a request that claims to be a reply and a
// request at once; kErrTooLarge for a payload over Message::kMaxFlattenedSize.
[[nodiscard]] status_t DecodeHeader(const uint8_t in[kHeaderSize], Header* header);

// The first frame of `size` buffered bytes of a stream. kOk when it is all there: its header,
// and in *total its size with the header; kErrWouldBlock when more bytes must come first
// (a header's length is not trusted to reserve anything); otherwise what DecodeHeader says
// of a header that cannot be right, after which the stream is of no further use.
status_t ParseFrame(const uint8_t* data, size_t size, Header* header, size_t* total);

// A whole frame: the header (length filled in) and `msg` flattened (no payload if null),
// in one buffer so that it goes out in one write.
void BuildFrame(Header header, const Message* msg, std::string* out);

}  // namespace zyl::frame
