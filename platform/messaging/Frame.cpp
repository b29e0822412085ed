/*
 * Converts headers to and from their 32 wire bytes and finds where a frame ends in buffered stream
 * data. Parsing checks the header before it waits for the payload, so a bad one is refused at
 * once; building flattens the message first and encodes the header last.
 */
#include "messaging/Frame.h"

#include <cstring>

#include "messaging/Message.h"
#include "messaging/WireFormat.h"

namespace zyl::frame {

void EncodeHeader(const Header& header, uint8_t out[kHeaderSize])
{
    std::memcpy(out, kMagic, 4);
    wire::StoreU32(out + 4, header.length);
    wire::StoreU32(out + 8, header.flags);
    wire::StoreU32(out + 12, uint32_t(header.status));
    wire::StoreU64(out + 16, header.serial);
    wire::StoreU64(out + 24, header.token);
}

status_t DecodeHeader(const uint8_t in[kHeaderSize], Header* header)
{
    if (std::memcmp(in, kMagic, 4) != 0)
        return kErrBadData;
    // Filled in a local, so the caller's header stays untouched when a check below fails.
    Header h;
    h.length = wire::LoadU32(in + 4);
    h.flags = wire::LoadU32(in + 8);
    h.status = int32_t(wire::LoadU32(in + 12));
    h.serial = wire::LoadU64(in + 16);
    h.token = wire::LoadU64(in + 24);
    if ((h.flags & ~kKnownFlags) != 0 || (h.flags & kWantsReply && h.flags & kIsReply))
        return kErrBadData;
    if (h.length > Message::kMaxFlattenedSize)
        return kErrTooLarge;
    *header = h;
    return kOk;
}

status_t ParseFrame(const uint8_t* data, size_t size, Header* header, size_t* total)
{
    if (size < kHeaderSize)
        return kErrWouldBlock;
    Header h;
    const status_t status = DecodeHeader(data, &h);
    if (status != kOk)
        return status;
    // With length 100 this is 132: 131 buffered bytes still wait, while 140 give one frame and
    // leave 8 for the next.
    const size_t need = kHeaderSize + size_t(h.length);
    if (size < need)
        return kErrWouldBlock;
    *header = h;
    *total = need;
    return kOk;
}

void BuildFrame(Header header, const Message* msg, std::string* out)
{
    out->clear();
    const size_t payload = msg ? msg->FlattenedSize() : 0;
    out->reserve(kHeaderSize + payload);
    out->resize(kHeaderSize);
    if (msg)
        msg->Flatten(out);
    // Measured from what was appended behind the reserved header, so a length set by the caller is
    // overwritten; without a message it is 0.
    header.length = uint32_t(out->size() - kHeaderSize);
    EncodeHeader(header, reinterpret_cast<uint8_t*>(out->data()));
}

}  // namespace zyl::frame
