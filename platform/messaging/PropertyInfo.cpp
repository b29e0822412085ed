/*
 * Keeps a table of property and value entries, finds the property entry that accepts a given
 * message, and converts the table to bytes and back. Flatten and Unflatten mirror each other field
 * by field: magic, version, both counts, the property entries, then the value entries. A change to
 * one side needs the same change on the other, and in the minimum entry sizes that bound the
 * counts. AddSuite stores a suite name and its flattened table in a message.
 */
#include "messaging/PropertyInfo.h"

#include <cstring>

#include "messaging/Message.h"
#include "messaging/WireFormat.h"

namespace zyl {

namespace {

// The flattened form starts with these four bytes, then the format version.
constexpr uint8_t kMagic[4] = {'Z', 'P', 'R', 'P'};
// Unflatten accepts exactly this number, so a changed layout needs a new one or old data would be
// misread.
constexpr uint32_t kFormatVersion = 1;
constexpr int kSlots = PropertyEntry::kMaxSlots;
// Smallest entries on the wire (both texts empty). Bound a claimed entry count by the bytes
// that follow before anything is allocated.
constexpr size_t kMinPropertyBytes = 4 + 4 * kSlots + 4 * kSlots + 4 + 4 + 4 * kSlots;
// Name length, value, kind, usage length and extraData make 20 bytes. Too high a minimum would
// refuse valid data; too low a one only loosens the bound.
constexpr size_t kMinValueBytes = 4 + 4 + 4 + 4 + 4;

void PutText(std::string* out, const std::string& s)
{
    wire::PutBytes(out, s.data(), s.size());
}

// Copies the bytes by length, so the string keeps embedded zeros and does not depend on the input
// buffer afterwards.
bool ReadText(wire::Reader* r, std::string* s)
{
    const uint8_t* p;
    uint32_t n;
    if (!r->ReadSized(&p, &n))
        return false;
    s->assign(reinterpret_cast<const char*>(p), n);
    return true;
}

bool ReadSlots(wire::Reader* r, uint32_t (&slots)[kSlots])
{
    for (uint32_t& s : slots) {
        if (!r->ReadU32(&s))
            return false;
    }
    return true;
}

// A list of up to kSlots codes ends at the first 0; an empty list accepts everything.
bool Accepts(const uint32_t (&slots)[kSlots], uint32_t code)
{
    if (slots[0] == 0)
        return true;
    for (uint32_t s : slots) {
        // Tested before the comparison, so code 0 never matches a non-empty list. A list with all
        // slots used has no terminator and simply runs out.
        if (s == 0)
            return false;
        if (s == code)
            return true;
    }
    return false;
}

}  // namespace

PropertyInfo::PropertyInfo(std::vector<PropertyEntry> properties, std::vector<ValueEntry> values)
    : fProperties(std::move(properties)), fValues(std::move(values))
{
}

// Returns the position of the first entry whose name, command and specifier form all fit, or -1.
// Two entries may share a name and differ in commands; where they overlap, the earlier one wins.
int32_t PropertyInfo::FindMatch(const Message* msg, int32_t /*index*/, const Message* /*specifier*/,
                                int32_t form, const char* property) const
{
    if (!msg || !property)
        return -1;
    for (size_t i = 0; i < fProperties.size(); ++i) {
        const PropertyEntry& e = fProperties[i];
        if (e.name == property && Accepts(e.commands, msg->what) &&
            Accepts(e.specifiers, uint32_t(form)))
            return int32_t(i);
    }
    return -1;
}

// Appends without clearing, whereas Unflatten expects the magic at the very start of its data.
void PropertyInfo::Flatten(std::string* out) const
{
    out->append(reinterpret_cast<const char*>(kMagic), sizeof kMagic);
    wire::PutU32(out, kFormatVersion);
    wire::PutU32(out, uint32_t(fProperties.size()));
    wire::PutU32(out, uint32_t(fValues.size()));
    for (const PropertyEntry& e : fProperties) {
        PutText(out, e.name);
        for (uint32_t c : e.commands)
            wire::PutU32(out, c);
        for (uint32_t s : e.specifiers)
            wire::PutU32(out, s);
        PutText(out, e.usage);
        wire::PutU32(out, e.extraData);
        for (type_code t : e.types)
            wire::PutU32(out, t);
    }
    for (const ValueEntry& v : fValues) {
        PutText(out, v.name);
        wire::PutU32(out, v.value);
        wire::PutU32(out, v.kind);
        PutText(out, v.usage);
        wire::PutU32(out, v.extraData);
    }
}

// Any failure leaves the object empty: the old entries are cleared first, and new ones are parsed
// into locals that are moved in only after the whole input has been read.
status_t PropertyInfo::Unflatten(type_code type, const void* data, size_t size)
{
    fProperties.clear();
    fValues.clear();
    if (type != kPropertyInfoType)
        return kErrBadType;
    if (size > Message::kMaxFlattenedSize)
        return kErrTooLarge;
    if (!data && size > 0)
        return kErrBadData;

    wire::Reader r(data, size);
    const uint8_t* magic;
    uint32_t version, propertyCount, valueCount;
    if (!r.ReadBytes(sizeof kMagic, &magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0)
        return kErrBadData;
    if (!r.ReadU32(&version) || version != kFormatVersion)
        return kErrBadData;
    if (!r.ReadU32(&propertyCount) || !r.ReadU32(&valueCount))
        return kErrBadData;
    // The order of these checks matters: once propertyCount has passed its own bound, the product
    // subtracted for valueCount cannot exceed what remains, so it cannot wrap. With 100 bytes left
    // and no properties, at most 5 values pass.
    if (propertyCount > kMaxEntries || valueCount > kMaxEntries)
        return kErrTooLarge;
    // Both counts together must fit in what follows.
    if (propertyCount > r.Remaining() / kMinPropertyBytes ||
        valueCount > (r.Remaining() - propertyCount * kMinPropertyBytes) / kMinValueBytes)
        return kErrBadData;

    std::vector<PropertyEntry> properties(propertyCount);
    std::vector<ValueEntry> values(valueCount);
    for (PropertyEntry& e : properties) {
        if (!ReadText(&r, &e.name) || !ReadSlots(&r, e.commands) || !ReadSlots(&r, e.specifiers) ||
            !ReadText(&r, &e.usage) || !r.ReadU32(&e.extraData) || !ReadSlots(&r, e.types))
            return kErrBadData;
    }
    for (ValueEntry& v : values) {
        if (!ReadText(&r, &v.name) || !r.ReadU32(&v.value) || !r.ReadU32(&v.kind) ||
            !ReadText(&r, &v.usage) || !r.ReadU32(&v.extraData))
            return kErrBadData;
    }
    if (!r.AtEnd())
        return kErrBadData;  // trailing bytes after the last entry
    fProperties = std::move(properties);
    fValues = std::move(values);
    return kOk;
}

// OutlineKind takes the first suite name that is not the outline suite, so the order in which
// suites are added decides a handler's kind.
status_t AddSuite(Message* data, const char* suite, const PropertyInfo& info)
{
    status_t status = data->AddString(kSuitesField, suite);
    if (status != kOk)
        return status;
    std::string flat;
    info.Flatten(&flat);
    return data->AddData(kInfoField, kPropertyInfoType, flat.data(), flat.size());
}

}  // namespace zyl
