// The description of a handler's scripting suite: property entries (name, accepted commands,
// accepted specifier kinds, usage, extra data, value types) and value entries. Travels in
// message fields of type 'SCTD' in the format of docs/wire-format.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "messaging/Codes.h"

namespace zyl {

class Message;

struct PropertyEntry {
    static constexpr int kMaxSlots = 10;
    std::string name;
    uint32_t commands[kMaxSlots] = {};    // command codes; a shorter list ends with 0
    uint32_t specifiers[kMaxSlots] = {};  // specifier kinds; a shorter list ends with 0
    std::string usage;
    uint32_t extraData = 0;
    type_code types[kMaxSlots] = {};  // value types of the property; ends with 0
};

struct ValueEntry {
    std::string name;
    uint32_t value = 0;
    uint32_t kind = 0;
    std::string usage;
    uint32_t extraData = 0;
};

class PropertyInfo {
public:
    // Reader limit: an entry count or a text longer than the bytes that follow is refused
    // anyway; this caps what a well-formed but hostile record can make us allocate.
    static constexpr uint32_t kMaxEntries = 65536;

    PropertyInfo() = default;
    PropertyInfo(std::vector<PropertyEntry> properties, std::vector<ValueEntry> values = {});

    int32_t CountProperties() const { return int32_t(fProperties.size()); }
    int32_t CountValues() const { return int32_t(fValues.size()); }
    const PropertyEntry* Properties() const { return fProperties.data(); }
    const ValueEntry* Values() const { return fValues.data(); }

    // The index of the first property entry that accepts the command of `msg`, the
    // specifier kind `form` and the property name `property`, or -1. An entry with no
    // command (or no specifier) listed accepts every command (or kind).
    int32_t FindMatch(const Message* msg, int32_t index, const Message* specifier, int32_t form,
                      const char* property) const;

    type_code TypeCode() const { return kPropertyInfoType; }
    void Flatten(std::string* out) const;  // appends
    // Rebuilds from flattened bytes; kErrBadType unless `type` is 'SCTD', kErrBadData or
    // kErrTooLarge for malformed input, leaving this object empty.
    [[nodiscard]] status_t Unflatten(type_code type, const void* data, size_t size);

private:
    std::vector<PropertyEntry> fProperties;
    std::vector<ValueEntry> fValues;
};

// Adds one suite to a 'SUIT' reply: its name to "suites" and `info`, flattened, to "info".
[[nodiscard]] status_t AddSuite(Message* data, const char* suite, const PropertyInfo& info);

}  // namespace zyl
