// The parts of Messenger that are plain data: the full constructor and the 20-byte form
// that travels in 'MNGR' fields.
#include "messaging/Messenger.h"

#include "messaging/WireFormat.h"

namespace zyl {

Messenger::Messenger(pid_t pid, uint64_t startTime, uint64_t token)
    : fPid(pid), fStartTime(startTime), fToken(token)
{
}

void Messenger::Flatten(uint8_t out[kFlattenedSize]) const
{
    wire::StoreU32(out, uint32_t(fPid));
    wire::StoreU64(out + 4, fStartTime);
    wire::StoreU64(out + 12, fToken);
}

// `out` may be null to check the bytes only. A negative process id is refused: it names no
// process, and handed to process calls it would address a whole process group.
status_t Messenger::Unflatten(const void* data, size_t size, Messenger* out)
{
    if (!data || size != kFlattenedSize)
        return kErrBadData;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    int32_t pid = int32_t(wire::LoadU32(p));
    if (pid < 0)
        return kErrBadData;
    if (out)
        *out = Messenger(pid_t(pid), wire::LoadU64(p + 4), wire::LoadU64(p + 12));
    return kOk;
}

}  // namespace zyl
