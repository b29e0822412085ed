// Little-endian byte writers and a bounds-checked reader, shared by the flattening code of
// Message, Messenger and PropertyInfo. Private to the messaging library.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace zyl::wire {

inline void StoreU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

inline void StoreU64(uint8_t* p, uint64_t v)
{
    StoreU32(p, uint32_t(v));
    StoreU32(p + 4, uint32_t(v >> 32));
}

inline uint32_t LoadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline uint64_t LoadU64(const uint8_t* p)
{
    return uint64_t(LoadU32(p)) | (uint64_t(LoadU32(p + 4)) << 32);
}

inline void PutU32(std::string* out, uint32_t v)
{
    uint8_t b[4];
    StoreU32(b, v);
    out->append(reinterpret_cast<const char*>(b), sizeof b);
}

inline void PutFloat(std::string* out, float v)
{
    PutU32(out, std::bit_cast<uint32_t>(v));
}

inline float LoadFloat(const uint8_t* p)
{
    return std::bit_cast<float>(LoadU32(p));
}

// A length-prefixed byte string: u32 length, then the bytes.
inline void PutBytes(std::string* out, const void* data, size_t size)
{
    PutU32(out, uint32_t(size));
    out->append(static_cast<const char*>(data), size);
}

// Reads from a fixed buffer. Every read checks the bytes that remain first; a failed read
// leaves the position unchanged and returns false.
class Reader {
public:
    Reader(const void* data, size_t size) : fData(static_cast<const uint8_t*>(data)), fSize(size) {}

    size_t Remaining() const { return fSize - fPos; }
    bool AtEnd() const { return fPos == fSize; }

    bool ReadU32(uint32_t* v)
    {
        if (Remaining() < 4)
            return false;
        *v = LoadU32(fData + fPos);
        fPos += 4;
        return true;
    }

    bool ReadI32(int32_t* v)
    {
        uint32_t u;
        if (!ReadU32(&u))
            return false;
        *v = int32_t(u);
        return true;
    }

    // Points *p at the next `n` bytes inside the buffer (no copy).
    bool ReadBytes(size_t n, const uint8_t** p)
    {
        if (Remaining() < n)
            return false;
        *p = fData + fPos;
        fPos += n;
        return true;
    }

    // A length-prefixed byte string whose length is checked against the bytes that follow.
    bool ReadSized(const uint8_t** p, uint32_t* size)
    {
        size_t start = fPos;
        uint32_t n;
        if (!ReadU32(&n))
            return false;
        if (!ReadBytes(n, p)) {
            fPos = start;
            return false;
        }
        *size = n;
        return true;
    }

private:
    const uint8_t* fData;
    size_t fSize;
    size_t fPos = 0;
};

}  // namespace zyl::wire
