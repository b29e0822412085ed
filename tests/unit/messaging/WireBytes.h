// Builds flattened bytes by hand, field by field as docs/wire-format.md lays them out, so
// that tests can state exact layouts and craft malformed input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zyl::test {

class WireBytes {
public:
    WireBytes& U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            fBytes.push_back(char(uint8_t(v >> (8 * i))));
        return *this;
    }
    WireBytes& U64(uint64_t v) { return U32(uint32_t(v)).U32(uint32_t(v >> 32)); }
    WireBytes& Raw(std::string_view bytes)
    {
        fBytes.append(bytes);
        return *this;
    }
    // A length-prefixed byte string.
    WireBytes& Sized(std::string_view bytes) { return U32(uint32_t(bytes.size())).Raw(bytes); }

    // The message header: magic, version 1, what, specifier index, field count.
    WireBytes& MessageHeader(uint32_t what, int32_t specifierIndex, uint32_t fieldCount)
    {
        return Raw("ZMSG").U32(1).U32(what).U32(uint32_t(specifierIndex)).U32(fieldCount);
    }
    // A field of one value.
    WireBytes& Field(std::string_view name, uint32_t type, std::string_view value)
    {
        return Sized(name).U32(type).U32(1).Sized(value);
    }

    const std::string& Bytes() const { return fBytes; }
    operator const std::string&() const { return fBytes; }

private:
    std::string fBytes;
};

}  // namespace zyl::test
