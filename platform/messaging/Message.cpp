/*
 * Keeps a message as a code plus named, typed fields, with every value stored as the bytes it has
 * on the wire, and turns the whole into one flat byte string and back. The typed Add calls encode
 * a value and hand it to AddValue; the typed Find calls go through Lookup and decode. Bytes from
 * outside are checked as they enter, in AddData or Unflatten, and the later reads rely on that
 * check. A nested message stays flattened inside its field until someone asks for it. The fields,
 * the current specifier and the reply target share one Impl, made on the first write.
 */
#include "messaging/Message.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "messaging/Messenger.h"
#include "messaging/WireFormat.h"

namespace zyl {

namespace {

// The flattened form starts with these four bytes, then the format version.
constexpr uint8_t kMagic[4] = {'Z', 'M', 'S', 'G'};
// Parse accepts this number alone and answers kErrBadData to anything else, so a change to the
// layout that Flatten writes needs a new value here.
constexpr uint32_t kFormatVersion = 1;
// magic, version, what, specifier index, field count
constexpr size_t kHeaderSize = 20;
// The smallest field on the wire: name length, a one-byte name, type, value count and one
// empty value's size. Bounds a claimed field count by the bytes that follow.
constexpr size_t kMinFieldBytes = 4 + 1 + 4 + 4 + 4;
// Each value needs at least its size prefix. Bounds a claimed value count the same way.
constexpr size_t kMinValueBytes = 4;
// Rectangles travel as four little-endian IEEE floats: left, top, right, bottom.
constexpr size_t kRectSize = 16;
// Raw data shows this many leading bytes in ToString: enough to recognise a format while
// keeping a value on one line.
constexpr size_t kHexPreviewBytes = 16;

// Finds value 0 of the field `name` of `type` inside flattened message bytes that this
// process has already checked, without copying: the view points into `data`.
bool LocateValue(const uint8_t* data, size_t size, std::string_view name, type_code type,
                 std::string_view* out)
{
    // Skips the first 16 header bytes to reach the field count, then walks the fields in order.
    // Values of fields that do not match are still read, since their sizes are the only way to
    // find where the next field starts.
    wire::Reader r(data, size);
    const uint8_t* skip;
    uint32_t fieldCount;
    if (!r.ReadBytes(kHeaderSize - 4, &skip) || !r.ReadU32(&fieldCount))
        return false;
    for (uint32_t i = 0; i < fieldCount; ++i) {
        const uint8_t* fieldName;
        uint32_t nameSize, fieldType, count;
        if (!r.ReadSized(&fieldName, &nameSize) || !r.ReadU32(&fieldType) || !r.ReadU32(&count))
            return false;
        bool match = std::string_view(reinterpret_cast<const char*>(fieldName), nameSize) == name;
        for (uint32_t k = 0; k < count; ++k) {
            const uint8_t* v;
            uint32_t vSize;
            if (!r.ReadSized(&v, &vSize))
                return false;
            if (match && k == 0) {
                // A field name occurs once in checked bytes, so a wrong type here ends the search;
                // no later field could match.
                if (fieldType != type)
                    return false;
                *out = std::string_view(reinterpret_cast<const char*>(v), vSize);
                return true;
            }
        }
    }
    return false;
}

}  // namespace

namespace {

// Where each value of a field stops. Nearly every field has one value: that one is kept in
// place, and only the values after it take memory of their own.
class ValueEnds {
public:
    // The subscripts below do no range check; callers test the index against the count first, as
    // Lookup does.
    size_t size() const { return fCount; }
    size_t operator[](size_t i) const { return i == 0 ? fFirst : fMore[i - 1]; }
    size_t& operator[](size_t i) { return i == 0 ? fFirst : fMore[i - 1]; }
    void push_back(size_t end)
    {
        // The count goes up in either case. Ends 3, 5 and 9 leave fFirst at 3 and fMore holding 5
        // and 9, which is why the subscripts look up value i at fMore[i - 1].
        if (fCount++ == 0)
            fFirst = end;
        else
            fMore.push_back(end);
    }
    void reserve(size_t count)
    {
        // The first end needs no room in the vector, so one value reserves nothing.
        if (count > 1)
            fMore.reserve(count - 1);
    }

private:
    size_t fFirst = 0;
    size_t fCount = 0;
    std::vector<size_t> fMore;
};

}  // namespace

// One named field: its values lie back to back in `data`; ends[i] is where value i stops.
struct Message::Field {
    std::string name;
    type_code type = 0;
    std::string data;
    ValueEnds ends;

    int32_t Count() const { return int32_t(ends.size()); }
    // A value starts where the one before it stops. With the strings "ab" and "c", stored with
    // their NULs, ends are 3 and 5, so value 1 starts at 3 and is 2 bytes long.
    size_t Start(int32_t i) const { return i == 0 ? 0 : ends[size_t(i) - 1]; }
    std::string_view Value(int32_t i) const
    {
        size_t start = Start(i);
        return std::string_view(data.data() + start, ends[size_t(i)] - start);
    }
    void Append(const void* bytes, size_t size)
    {
        data.append(static_cast<const char*>(bytes), size);
        // Must follow the append, as the end of the new value is the size of the buffer with it
        // included.
        ends.push_back(data.size());
    }
    // Swaps value i for new bytes, moving the values after it.
    void Replace(int32_t i, std::string_view bytes)
    {
        // Start and old size are read before the buffer changes, because the loop below needs the
        // old size to shift the ends.
        size_t start = Start(i);
        size_t oldSize = ends[size_t(i)] - start;
        data.replace(start, oldSize, bytes.data(), bytes.size());
        // Shifts the end of this value and of those after it. With ends 3 and 5, putting 5 bytes
        // in place of value 0 gives 5 and 7. Subtracting the old size first cannot go below zero,
        // since each of these ends includes that value.
        for (size_t k = size_t(i); k < ends.size(); ++k)
            ends[k] = ends[k] - oldSize + bytes.size();
    }
};

// Holds everything but the code, so a message that has only a code needs no allocation.
struct Message::Impl {
    // Messages with more fields than this also keep a name index, so that lookups (and a dump,
    // which looks up every field it lists) stay linear in the size of a large reply.
    static constexpr size_t kIndexThreshold = 16;

    // Kept in the order in which names were first added, which is also the order of GetInfo by
    // position and of the flattened bytes.
    std::vector<Field> fields;
    // Maps a name to its position in `fields`. When it is not empty it covers every field, so
    // FindField can take a miss here as final.
    std::unordered_map<std::string, size_t> byName;  // empty below the threshold
    // Position of the current specifier in "specifiers"; -1 when none is left.
    int32_t specifierIndex = -1;
    std::shared_ptr<ReplyTarget> replyTarget;
    // Set along with a reply target and kept when that target is later taken or cleared.
    bool delivered = false;

    void AddField(Field&& f);
    void IndexLast();  // after a field was added at the end
    void Reindex();    // after fields were removed
};

Message::Message() = default;

Message::Message(uint32_t what_) : what(what_) {}

// A copy takes the fields and the specifier index, never the reply target: only the
// delivered original can answer its sender. A copy counts as built here (not delivered).
Message::Message(const Message& other) : what(other.what)
{
    // A source without an Impl leaves the copy without one too. The index can be copied as it is,
    // because it holds positions and not pointers.
    if (other.fImpl) {
        fImpl = std::make_unique<Impl>();
        fImpl->fields = other.fImpl->fields;
        fImpl->byName = other.fImpl->byName;
        fImpl->specifierIndex = other.fImpl->specifierIndex;
    }
}

// The source keeps its code but loses its Impl, so it then reads as a message without fields and
// without a reply target.
Message::Message(Message&& other) noexcept : what(other.what), fImpl(std::move(other.fImpl)) {}

Message& Message::operator=(const Message& other)
{
    if (this == &other)
        return *this;
    // The copy is complete before this message is touched, so an allocation that throws leaves it
    // unchanged. The move then replaces the reply target as well, and as a copy has none, the
    // assigned message can no longer answer.
    Message copy(other);
    *this = std::move(copy);
    return *this;
}

Message& Message::operator=(Message&& other) noexcept
{
    if (this == &other)
        return *this;
    what = other.what;
    // Drops the old fields along with this message's hold on its old reply target, and takes over
    // whatever target the other one had.
    fImpl = std::move(other.fImpl);
    return *this;
}

Message::~Message() = default;

Message::Impl& Message::Mut()
{
    // Creates the Impl on the first write; reads go through Get, which allocates none.
    if (!fImpl)
        fImpl = std::make_unique<Impl>();
    return *fImpl;
}

const Message::Impl& Message::Get() const
{
    // One shared empty Impl stands in for a missing one, so that readers need no null test. It is
    // const because all such messages see the same object.
    static const Impl kEmpty;
    return fImpl ? *fImpl : kEmpty;
}

// Returns null for a null name as well as for an unknown one. The pointer goes into the `fields`
// vector, so adding or removing a field makes it stale.
Message::Field* Message::FindField(const char* name)
{
    if (!name || !fImpl)
        return nullptr;
    if (!fImpl->byName.empty()) {
        auto it = fImpl->byName.find(name);
        return it == fImpl->byName.end() ? nullptr : &fImpl->fields[it->second];
    }
    for (Field& f : fImpl->fields) {
        if (f.name == name)
            return &f;
    }
    return nullptr;
}

void Message::Impl::AddField(Field&& f)
{
    fields.push_back(std::move(f));
    IndexLast();
}

void Message::Impl::IndexLast()
{
    // An existing index just gains the new field. Without one, the field that exceeds the
    // threshold, the 17th, causes all of them to be indexed at once.
    if (!byName.empty())
        byName.emplace(fields.back().name, fields.size() - 1);
    else if (fields.size() > kIndexThreshold)
        Reindex();
}

void Message::Impl::Reindex()
{
    // Cleared before the size test, so that falling back to 16 fields leaves the index empty and
    // FindField returns to scanning.
    byName.clear();
    if (fields.size() <= kIndexThreshold)
        return;
    // Built anew from the start, because removing a field moves those after it down by one
    // position.
    byName.reserve(fields.size());
    for (size_t i = 0; i < fields.size(); ++i)
        byName.emplace(fields[i].name, i);
}

const Message::Field* Message::FindField(const char* name) const
{
    // The cast only lets both versions share one search; the search itself changes nothing.
    return const_cast<Message*>(this)->FindField(name);
}

status_t Message::AddValue(const char* name, type_code type, const void* data, size_t size)
{
    // An empty name is refused here because Parse refuses it too, and the message must be readable
    // again after Flatten.
    if (!name || !*name)
        return kErrBadValue;
    if (size > kMaxFlattenedSize)
        return kErrTooLarge;
    // Adding under an existing name appends one more value to that field. All values of a field
    // share one type, so a different type is refused and the field stays as it was.
    if (Field* f = FindField(name)) {
        if (f->type != type)
            return kErrBadType;
        f->Append(data, size);
        return kOk;
    }
    Field f;
    f.name = name;
    f.type = type;
    f.Append(data, size);
    // The field already holds its first value when it goes in, which keeps the rule that no field
    // is without values; Parse rejects a count of zero.
    Mut().AddField(std::move(f));
    return kOk;
}

status_t Message::AddString(const char* name, std::string_view value)
{
    std::string bytes(value);
    // The NUL is part of the stored value, so "ab" takes 3 bytes. FindString can then hand out a
    // plain C string without copying.
    bytes.push_back('\0');
    return AddValue(name, kStringType, bytes.data(), bytes.size());
}

status_t Message::AddInt32(const char* name, int32_t value)
{
    uint8_t b[4];
    // Encoded at once in wire form, so Flatten copies the bytes without looking at the type.
    wire::StoreU32(b, uint32_t(value));
    return AddValue(name, kInt32Type, b, sizeof b);
}

status_t Message::AddBool(const char* name, bool value)
{
    // Written as exactly 0 or 1, the two values CheckValue accepts for this type.
    uint8_t b = value ? 1 : 0;
    return AddValue(name, kBoolType, &b, 1);
}

status_t Message::AddRect(const char* name, const Rect& value)
{
    std::string bytes;
    wire::PutFloat(&bytes, value.left);
    wire::PutFloat(&bytes, value.top);
    wire::PutFloat(&bytes, value.right);
    wire::PutFloat(&bytes, value.bottom);
    return AddValue(name, kRectType, bytes.data(), bytes.size());
}

status_t Message::AddMessage(const char* name, const Message& value)
{
    std::string bytes;
    // Stores a flattened snapshot: later changes to `value` do not show here. Its specifier index
    // travels along, its reply target does not.
    value.Flatten(&bytes);
    return AddValue(name, kMessageType, bytes.data(), bytes.size());
}

status_t Message::AddMessenger(const char* name, const Messenger& value)
{
    uint8_t b[Messenger::kFlattenedSize];
    value.Flatten(b);
    return AddValue(name, kMessengerType, b, sizeof b);
}

// Raw bytes of a known type must be a valid value of it, so that every message this
// process holds can be flattened and read back.
status_t Message::AddData(const char* name, type_code type, const void* data, size_t size)
{
    // The wildcard is for searches only; a field stored with it would be refused by Parse.
    if (type == kAnyType)
        return kErrBadType;
    if (size > 0 && !data)
        return kErrBadValue;
    if (size > kMaxFlattenedSize)
        return kErrTooLarge;
    static const uint8_t kNothing = 0;
    // Gives an empty value a real address, so the code below can work with a non-null pointer
    // whatever the caller passed.
    const uint8_t* bytes = size ? static_cast<const uint8_t*>(data) : &kNothing;
    // Level 0: the bytes of a nested message are themselves the outermost level.
    status_t status = CheckValue(type, bytes, size, 0, true);
    // Size trouble, including nesting that goes too deep, keeps its own code. Other findings
    // become kErrBadValue, since here the fault lies in an argument and not in received data.
    if (status == kErrTooLarge)
        return status;
    if (status != kOk)
        return kErrBadValue;
    return AddValue(name, type, bytes, size);
}

status_t Message::FindData(const char* name, type_code type, int32_t index, const void** data,
                           ssize_t* size) const
{
    const Field* f = FindField(name);
    if (!f)
        return kErrNameNotFound;
    // kAnyType matches a field of any type here, unlike in the typed Find calls.
    if (f->type != type && type != kAnyType)
        return kErrBadType;
    if (index < 0 || index >= f->Count())
        return kErrBadIndex;
    // The result points into the message's own buffer and is not aligned for its type, so numbers
    // must be read from it bytewise.
    std::string_view v = f->Value(index);
    if (data)
        *data = v.data();
    if (size)
        *size = ssize_t(v.size());
    return kOk;
}

namespace {

// Looks up value `index` of a field of exactly `type`.
template <typename FieldT>
status_t Lookup(const FieldT* f, type_code type, int32_t index, std::string_view* out)
{
    // Accepts the result of FindField directly, a null field being the unknown name. Checks run in
    // the order name, type, index, and `out` is written only on success. FieldT is deduced, so
    // this free function need not name the message's own field type.
    if (!f)
        return kErrNameNotFound;
    if (f->type != type)
        return kErrBadType;
    if (index < 0 || index >= f->Count())
        return kErrBadIndex;
    *out = f->Value(index);
    return kOk;
}

}  // namespace

status_t Message::FindString(const char* name, int32_t index, const char** value) const
{
    std::string_view v;
    status_t status = Lookup(FindField(name), kStringType, index, &v);
    // The pointer ends at a NUL because AddString adds one and CheckValue demands one. It stays
    // good until this field is changed or the message goes away.
    if (status == kOk && value)
        *value = v.data();
    return status;
}

status_t Message::FindString(const char* name, int32_t index, std::string* value) const
{
    std::string_view v;
    status_t status = Lookup(FindField(name), kStringType, index, &v);
    // The length comes from the stored size, so a NUL inside the text survives here, while the
    // pointer version appears to end at it. The subtraction is sound because a stored string has
    // at least its terminator.
    if (status == kOk && value)
        value->assign(v.data(), v.size() - 1);  // without the terminating NUL
    return status;
}

status_t Message::FindInt32(const char* name, int32_t index, int32_t* value) const
{
    std::string_view v;
    status_t status = Lookup(FindField(name), kInt32Type, index, &v);
    // Four bytes are certain to be there, as CheckValue refuses any other size for this type.
    if (status == kOk && value)
        *value = int32_t(wire::LoadU32(reinterpret_cast<const uint8_t*>(v.data())));
    return status;
}

status_t Message::FindBool(const char* name, int32_t index, bool* value) const
{
    std::string_view v;
    status_t status = Lookup(FindField(name), kBoolType, index, &v);
    if (status == kOk && value)
        *value = v[0] != 0;
    return status;
}

status_t Message::FindRect(const char* name, int32_t index, Rect* value) const
{
    std::string_view v;
    status_t status = Lookup(FindField(name), kRectType, index, &v);
    if (status == kOk && value) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(v.data());
        *value = Rect(wire::LoadFloat(p), wire::LoadFloat(p + 4), wire::LoadFloat(p + 8),
                      wire::LoadFloat(p + 12));
    }
    return status;
}

status_t Message::FindMessage(const char* name, int32_t index, Message* value) const
{
    std::string_view v;
    status_t status = Lookup(FindField(name), kMessageType, index, &v);
    if (status != kOk || !value)
        return status;
    // The bytes were checked when they came in; read this one level only.
    Message nested;
    status = Parse(reinterpret_cast<const uint8_t*>(v.data()), v.size(), 1, false, &nested);
    // Parsed into a local first, so `value` stays as it was on failure. On success it is replaced
    // whole, including any reply target it had.
    if (status == kOk)
        *value = std::move(nested);
    return status;
}

status_t Message::FindMessenger(const char* name, int32_t index, Messenger* value) const
{
    std::string_view v;
    status_t status = Lookup(FindField(name), kMessengerType, index, &v);
    if (status != kOk || !value)
        return status;
    Messenger m;
    status = Messenger::Unflatten(v.data(), v.size(), &m);
    if (status == kOk)
        *value = m;
    return status;
}

status_t Message::ReplaceString(const char* name, int32_t index, std::string_view value)
{
    Field* f = FindField(name);
    std::string_view old;
    status_t status = Lookup(f, kStringType, index, &old);
    if (status != kOk)
        return status;
    // Leaves room for the NUL: a text one byte short of the limit becomes a value of exactly the
    // limit, which AddValue would accept too.
    if (value.size() >= kMaxFlattenedSize)
        return kErrTooLarge;
    // The copy is made before Replace moves any bytes, so `value` may itself be a view into this
    // message.
    std::string bytes(value);
    bytes.push_back('\0');
    f->Replace(index, bytes);
    return kOk;
}

status_t Message::ReplaceInt32(const char* name, int32_t index, int32_t value)
{
    Field* f = FindField(name);
    std::string_view old;
    status_t status = Lookup(f, kInt32Type, index, &old);
    if (status != kOk)
        return status;
    // Old and new values are both 4 bytes, so the bytes are overwritten in place and no end moves.
    wire::StoreU32(reinterpret_cast<uint8_t*>(f->data.data() + f->Start(index)), uint32_t(value));
    return kOk;
}

status_t Message::RemoveName(const char* name)
{
    if (!name || !fImpl)
        return kErrNameNotFound;
    auto& fields = fImpl->fields;
    auto it = std::find_if(fields.begin(), fields.end(),
                           [name](const Field& f) { return f.name == name; });
    if (it == fields.end())
        return kErrNameNotFound;
    fields.erase(it);
    // Fields behind the removed one have new positions, so the name index must be brought in line
    // before the next lookup.
    fImpl->Reindex();
    // Without its field a specifier index of 0 or more would point at nothing, and Parse would
    // refuse the flattened message.
    if (std::strcmp(name, kSpecifiersField) == 0)
        fImpl->specifierIndex = -1;
    return kOk;
}

void Message::MakeEmpty()
{
    if (!fImpl)
        return;
    // The code, the reply target and the delivered mark stay, so a delivered message can be
    // emptied and still be answered.
    fImpl->fields.clear();
    fImpl->byName.clear();
    fImpl->specifierIndex = -1;
}

bool Message::IsEmpty() const
{
    return Get().fields.empty();
}

bool Message::HasField(const char* name) const
{
    return FindField(name) != nullptr;
}

int32_t Message::CountNames(type_code type) const
{
    int32_t n = 0;
    for (const Field& f : Get().fields) {
        if (type == kAnyType || f.type == type)
            ++n;
    }
    return n;
}

// With a specific type, `index` counts only the fields of that type. Each output may be null, and
// `name` points into the message.
status_t Message::GetInfo(type_code type, int32_t index, const char** name, type_code* foundType,
                          int32_t* count) const
{
    if (index < 0)
        return kErrBadIndex;
    const std::vector<Field>& fields = Get().fields;
    // Goes straight to the position, so that listing all fields one after another stays linear in
    // their number.
    if (type == kAnyType) {
        if (size_t(index) >= fields.size())
            return kErrBadIndex;
        const Field& f = fields[size_t(index)];
        if (name)
            *name = f.name.c_str();
        if (foundType)
            *foundType = f.type;
        if (count)
            *count = f.Count();
        return kOk;
    }
    for (const Field& f : fields) {
        if (type != kAnyType && f.type != type)
            continue;
        // Counts down the matching fields still to be skipped. For index 1 the first match lowers
        // it to 0 and is passed over, and the second is returned.
        if (index-- > 0)
            continue;
        if (name)
            *name = f.name.c_str();
        if (foundType)
            *foundType = f.type;
        if (count)
            *count = f.Count();
        return kOk;
    }
    return kErrBadIndex;
}

status_t Message::GetInfo(const char* name, type_code* foundType, int32_t* count) const
{
    const Field* f = FindField(name);
    if (!f)
        return kErrNameNotFound;
    if (foundType)
        *foundType = f->type;
    if (count)
        *count = f->Count();
    return kOk;
}

// Specifiers ---------------------------------------------------------------------------

status_t Message::AddSpecifier(const char* property)
{
    if (!property)
        return kErrBadValue;
    Message spec(kDirectSpecifier);
    if (const status_t status = spec.AddString(kPropertyField, property); status != kOk)
        return status;
    return AddSpecifier(spec);
}

status_t Message::AddSpecifier(const char* property, int32_t index)
{
    if (!property)
        return kErrBadValue;
    Message spec(kIndexSpecifier);
    if (const status_t status = spec.AddString(kPropertyField, property); status != kOk)
        return status;
    (void)spec.AddInt32(kIndexField, index);  // a fixed name in a fresh record cannot fail
    return AddSpecifier(spec);
}

status_t Message::AddSpecifier(const char* property, const char* name)
{
    if (!property || !name)
        return kErrBadValue;
    Message spec(kNameSpecifier);
    status_t status = spec.AddString(kPropertyField, property);
    if (status == kOk)
        status = spec.AddString(kNameField, name);
    if (status != kOk)
        return status;
    return AddSpecifier(spec);
}

status_t Message::AddSpecifier(const Message& specifier)
{
    status_t status = AddMessage(kSpecifiersField, specifier);
    if (status != kOk)
        return status;
    // Specifiers form a stack: the one added last is resolved first. After two additions the index
    // is 1. It goes to the top even if some had been popped before.
    fImpl->specifierIndex = FindField(kSpecifiersField)->Count() - 1;
    return kOk;
}

bool Message::HasSpecifiers() const
{
    // Asks whether the field is there, not whether a specifier is left; popped ones still count.
    const Field* f = FindField(kSpecifiersField);
    return f && f->type == kMessageType && f->Count() > 0;
}

status_t Message::GetCurrentSpecifier(int32_t* index, Message* specifier, int32_t* what_,
                                      const char** property) const
{
    // Negative once all specifiers are popped, or when there were none. Every failure below gives
    // the same kErrBadScriptSyntax.
    int32_t current = Get().specifierIndex;
    if (current < 0)
        return kErrBadScriptSyntax;
    // Every nested message this process holds was checked when it was added or read (see
    // AddData and Unflatten), so the record is read into a message only when it is asked for;
    // its kind and property come from its bytes directly. Resolution asks for them many times
    // a request.
    Message spec;
    std::string_view specBytes;
    if (Lookup(FindField(kSpecifiersField), kMessageType, current, &specBytes) != kOk ||
        (specifier && Parse(reinterpret_cast<const uint8_t*>(specBytes.data()), specBytes.size(), 1,
                            false, &spec) != kOk))
        return kErrBadScriptSyntax;
    // Its kind, from its header: after the magic and the format version.
    const uint32_t kind =
        wire::LoadU32(reinterpret_cast<const uint8_t*>(specBytes.data()) + sizeof kMagic + 4);
    // The property text is handed out as a pointer into this message's own bytes, so that
    // it stays valid while the "specifiers" field is unchanged, whether or not the caller
    // keeps the copy.
    std::string_view prop;
    // A specifier without a property text is treated as malformed, whatever its kind.
    if (!LocateValue(reinterpret_cast<const uint8_t*>(specBytes.data()), specBytes.size(),
                     kPropertyField, kStringType, &prop))
        return kErrBadScriptSyntax;
    // Outputs are written from here on only, after the last check, so a failure leaves all of them
    // untouched.
    if (index)
        *index = current;
    if (what_)
        *what_ = int32_t(kind);
    if (property)
        *property = prop.data();
    if (specifier)
        *specifier = std::move(spec);
    return kOk;
}

status_t Message::PopSpecifier()
{
    if (!fImpl || fImpl->specifierIndex < 0)
        return kErrBadScriptSyntax;
    // Only the index moves; the record stays in its field, which lets RewindSpecifiers start over.
    // With two specifiers it goes from 1 to 0 to -1, and the next call fails.
    --fImpl->specifierIndex;
    return kOk;
}

void Message::RewindSpecifiers()
{
    const Field* f = FindField(kSpecifiersField);
    // Back to the last specifier, or -1 when the field is absent or does not hold messages. Two
    // specifiers give 1.
    int32_t top = (f && f->type == kMessageType) ? f->Count() - 1 : -1;
    if (fImpl)
        fImpl->specifierIndex = top;
}

// Replies ------------------------------------------------------------------------------

bool Message::IsSourceWaiting() const
{
    const auto& target = Get().replyTarget;
    // Turns false once the target has been answered, and also when it was taken out by
    // TakeReplyTarget.
    return target && !target->Replied();
}

bool Message::WasDelivered() const
{
    return Get().delivered;
}

status_t Message::SendReply(const Message& reply)
{
    // Covers a message built here, one whose target was taken and one already answered. Past this
    // test the target's own status is returned.
    if (!fImpl || !fImpl->replyTarget || fImpl->replyTarget->Replied())
        return kErrNotAllowed;
    return fImpl->replyTarget->Reply(reply);
}

status_t Message::SendReply(uint32_t code)
{
    return SendReply(Message(code));
}

void Message::SetReplyTarget(std::shared_ptr<ReplyTarget> target)
{
    Impl& impl = Mut();
    // Passing null clears the target but does not undo the delivered mark.
    if (target)
        impl.delivered = true;
    impl.replyTarget = std::move(target);
}

std::shared_ptr<ReplyTarget> Message::TakeReplyTarget()
{
    if (!fImpl)
        return nullptr;
    // The move leaves the stored pointer empty, so afterwards this message can no longer reply and
    // whoever holds the result must do it.
    return std::move(fImpl->replyTarget);
}

// Rendering ----------------------------------------------------------------------------

namespace {

void AppendCode(std::string* out, uint32_t code)
{
    char buf[32];
    out->push_back('\'');
    // Takes the highest byte first, so the code reads as it is written in source: 0x5f515251 gives
    // '_QRQ' (0x5f515251). Bytes outside printable ASCII show as a dot.
    for (int shift = 24; shift >= 0; shift -= 8) {
        unsigned char c = (unsigned char)(code >> shift);
        out->push_back(c >= 0x20 && c < 0x7f ? char(c) : '.');
    }
    std::snprintf(buf, sizeof buf, "' (0x%08x)", unsigned(code));
    out->append(buf);
}

void AppendQuoted(std::string* out, std::string_view text)
{
    char buf[8];
    out->push_back('"');
    // The unsigned type matters: bytes from 0x80 up would be negative in a signed char and fall
    // under the control-character test below.
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out->append("\\\"");
            break;
        case '\\':
            out->append("\\\\");
            break;
        case '\n':
            out->append("\\n");
            break;
        case '\t':
            out->append("\\t");
            break;
        case '\r':
            out->append("\\r");
            break;
        default:
            // Remaining control characters become a hex escape, 0x1b giving \x1b, so a value
            // cannot break the line it is printed on.
            if (c < 0x20 || c == 0x7f) {
                std::snprintf(buf, sizeof buf, "\\x%02x", c);
                out->append(buf);
            } else {
                out->push_back(char(c));  // UTF-8 passes through
            }
        }
    }
    out->push_back('"');
}

void AppendFloat(std::string* out, float v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", double(v));
    out->append(buf);
}

}  // namespace

// One indent level is four spaces. Field lines sit one level in and value lines two, and a nested
// message is rendered two levels deeper, so its closing brace lines up with the value it belongs
// to.
void Message::Render(std::string* out, int indent) const
{
    const std::string pad(size_t(indent) * 4, ' ');
    const Impl& impl = Get();
    char buf[64];
    out->append("Message ");
    AppendCode(out, what);
    if (impl.specifierIndex >= 0) {
        std::snprintf(buf, sizeof buf, ", current specifier %d", int(impl.specifierIndex));
        out->append(buf);
    }
    out->append(" {");
    for (const Field& f : impl.fields) {
        out->append("\n").append(pad).append("    ");
        AppendQuoted(out, f.name);
        out->push_back(' ');
        AppendCode(out, f.type);
        std::snprintf(buf, sizeof buf, ", %d value%s", int(f.Count()), f.Count() == 1 ? "" : "s");
        out->append(buf);
        for (int32_t i = 0; i < f.Count(); ++i) {
            std::string_view v = f.Value(i);
            const uint8_t* p = reinterpret_cast<const uint8_t*>(v.data());
            std::snprintf(buf, sizeof buf, "[%d] ", int(i));
            out->append("\n").append(pad).append("        ").append(buf);
            switch (f.type) {
            case kStringType:
                // Drops the terminating NUL, which a stored string has even when its text is
                // empty.
                AppendQuoted(out, v.substr(0, v.size() - 1));
                break;
            case kInt32Type:
                out->append(std::to_string(int32_t(wire::LoadU32(p))));
                break;
            case kBoolType:
                out->append(p[0] ? "true" : "false");
                break;
            case kRectType:
                out->push_back('(');
                for (int k = 0; k < 4; ++k) {
                    if (k)
                        out->append(", ");
                    AppendFloat(out, wire::LoadFloat(p + 4 * k));
                }
                out->push_back(')');
                break;
            case kMessengerType: {
                Messenger m;
                if (Messenger::Unflatten(v.data(), v.size(), &m) == kOk) {
                    std::snprintf(buf, sizeof buf, "(%d, %llu)", int(m.Team()),
                                  (unsigned long long)m.Token());
                    out->append(buf);
                }
                break;
            }
            case kMessageType: {
                Message nested;
                // Reads a single level; the nested Render call parses the next one in its turn.
                if (Parse(p, v.size(), 1, false, &nested) == kOk)
                    nested.Render(out, indent + 2);
                break;
            }
            default: {
                std::snprintf(buf, sizeof buf, "%zu bytes", v.size());
                out->append(buf);
                if (!v.empty())
                    out->push_back(':');
                // A value of 20 bytes shows its size, the first 16 bytes in hex and then the dots.
                for (size_t k = 0; k < v.size() && k < kHexPreviewBytes; ++k) {
                    std::snprintf(buf, sizeof buf, " %02x", p[k]);
                    out->append(buf);
                }
                if (v.size() > kHexPreviewBytes)
                    out->append(" ...");
                break;
            }
            }
        }
    }
    // Without fields the closing brace follows the opening one directly, on the same line.
    if (!impl.fields.empty())
        out->append("\n").append(pad);
    out->append("}");
}

std::string Message::ToString() const
{
    std::string out;
    Render(&out, 0);
    return out;
}

void Message::PrintToStream() const
{
    std::string text = ToString();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

// Flattening ---------------------------------------------------------------------------

size_t Message::FlattenedSize() const
{
    // Must match what Flatten writes byte for byte, since Flatten takes its room from here and
    // does not check bounds. One int32 field named "n" gives 20 for the header plus 4+1 for the
    // name, 4 for the type, 4 for the count and 4+4 for the value: 41.
    size_t size = kHeaderSize;
    for (const Field& f : Get().fields)
        size += 4 + f.name.size() + 4 + 4 + 4 * f.ends.size() + f.data.size();
    return size;
}

void Message::Flatten(std::string* out) const
{
    // Written in place into room made once: a request or a reply is flattened on every send.
    const Impl& impl = Get();
    // Appends after whatever `out` already holds. The write pointer is taken after the resize,
    // which may move the buffer.
    const size_t start = out->size();
    out->resize(start + FlattenedSize());
    uint8_t* p = reinterpret_cast<uint8_t*>(out->data()) + start;
    const auto put32 = [&p](uint32_t v) {
        wire::StoreU32(p, v);
        p += 4;
    };
    const auto putBytes = [&p, &put32](const void* data, size_t size) {
        put32(uint32_t(size));
        if (size > 0)
            std::memcpy(p, data, size);
        p += size;
    };
    std::memcpy(p, kMagic, sizeof kMagic);
    p += sizeof kMagic;
    put32(kFormatVersion);
    put32(what);
    // An index of -1 goes out as 0xffffffff and comes back as -1 through ReadI32.
    put32(uint32_t(impl.specifierIndex));
    put32(uint32_t(impl.fields.size()));
    for (const Field& f : impl.fields) {
        putBytes(f.name.data(), f.name.size());
        put32(f.type);
        put32(uint32_t(f.ends.size()));
        for (int32_t i = 0; i < f.Count(); ++i) {
            const std::string_view v = f.Value(i);
            putBytes(v.data(), v.size());
        }
    }
}

status_t Message::CheckValue(type_code type, const uint8_t* data, size_t size, int depth,
                             bool nested)
{
    // Tells whether the bytes are a valid value of the type, the rule that the Find calls and
    // Render depend on when they decode without checking again. A new type with a fixed form needs
    // its case here.
    switch (type) {
    case kStringType:
        return size >= 1 && data[size - 1] == 0 ? kOk : kErrBadData;
    case kInt32Type:
        return size == 4 ? kOk : kErrBadData;
    case kBoolType:
        return size == 1 && data[0] <= 1 ? kOk : kErrBadData;
    case kRectType:
        return size == kRectSize ? kOk : kErrBadData;
    case kMessengerType:
        // A null destination asks for the check alone.
        return Messenger::Unflatten(data, size, nullptr) == kOk ? kOk : kErrBadData;
    case kMessageType:
        // Each message inside another counts one level more: Unflatten starts at 1, so a message
        // in its fields is checked at 2. With `nested` false the bytes have passed this check
        // before and are taken as they are.
        return nested ? Parse(data, size, depth + 1, true, nullptr) : kOk;
    case kAnyType:
        return kErrBadData;  // a wildcard, never the type of a field
    default:
        return kOk;  // any other type is raw bytes
    }
}

status_t Message::Parse(const uint8_t* data, size_t size, int depth, bool nested, Message* out)
{
    // Tested before anything is read, so it bounds the recursion through CheckValue however deep
    // the input claims to go.
    if (depth > kMaxNesting)
        return kErrTooLarge;
    if (size > kMaxFlattenedSize)
        return kErrTooLarge;
    if (!data && size > 0)
        return kErrBadData;
    wire::Reader r(data, size);
    const uint8_t* magic;
    uint32_t version, what_, fieldCount;
    int32_t specIndex;
    if (!r.ReadBytes(sizeof kMagic, &magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0)
        return kErrBadData;
    if (!r.ReadU32(&version) || version != kFormatVersion)
        return kErrBadData;
    if (!r.ReadU32(&what_) || !r.ReadI32(&specIndex) || !r.ReadU32(&fieldCount))
        return kErrBadData;
    // Checked before any memory is reserved for the fields. A field takes at least 17 bytes, so 34
    // remaining bytes allow a count of 2 at most. Dividing the remainder, rather than multiplying
    // the count, cannot overflow.
    if (fieldCount > r.Remaining() / kMinFieldBytes)
        return kErrBadData;

    // Everything is built here and moved into `out` at the very end, so an early return leaves
    // `out` unchanged. A pure check passes no `out` and builds nothing.
    std::unique_ptr<Impl> impl;
    if (out) {
        impl = std::make_unique<Impl>();
        impl->fields.reserve(fieldCount);
    }
    // The names, to find a duplicate; most messages have few fields, kept on the stack.
    constexpr uint32_t kFewFields = 16;
    std::string_view fewNames[kFewFields];
    std::vector<std::string_view> manyNames;
    if (nested && fieldCount > kFewFields)
        manyNames.resize(fieldCount);
    // May be null for many fields when `nested` is false, but then the names are neither stored
    // nor sorted.
    std::string_view* names = fieldCount > kFewFields ? manyNames.data() : fewNames;
    bool haveSpecifiers = false;
    uint32_t specifierCount = 0;

    for (uint32_t i = 0; i < fieldCount; ++i) {
        const uint8_t* name;
        uint32_t nameSize, type, count;
        // Names are looked up as C strings, so an empty name or one with a NUL inside could not be
        // found properly and is refused.
        if (!r.ReadSized(&name, &nameSize) || nameSize == 0 || std::memchr(name, 0, nameSize))
            return kErrBadData;
        if (!r.ReadU32(&type) || type == kAnyType)
            return kErrBadData;
        // No field is without values, and each claimed value must have at least its 4-byte size
        // prefix in what remains.
        if (!r.ReadU32(&count) || count == 0 || count > r.Remaining() / kMinValueBytes)
            return kErrBadData;
        std::string_view nameView(reinterpret_cast<const char*>(name), nameSize);
        if (nested)
            names[i] = nameView;
        // Remembered for the test of the specifier index below, which can run only after all
        // fields are seen. A field of this name with another type holds no specifiers.
        if (nameView == kSpecifiersField && type == kMessageType) {
            haveSpecifiers = true;
            specifierCount = count;
        }

        // First pass: check every value and add up their sizes; second pass: copy.
        wire::Reader values = r;
        // The copied reader stays at the first value while `r` moves on to the next field. The sum
        // lets the field's buffer be allocated once, at its full size.
        size_t total = 0;
        for (uint32_t k = 0; k < count; ++k) {
            const uint8_t* v = nullptr;
            uint32_t vSize = 0;
            if (!r.ReadSized(&v, &vSize))
                return kErrBadData;
            status_t status = CheckValue(type, v, vSize, depth, nested);
            if (status != kOk)
                return status;
            total += vSize;
        }
        if (!out)
            continue;
        // Made in place: the fields were reserved above.
        Field& f = impl->fields.emplace_back();
        f.name.assign(nameView);
        f.type = type;
        f.data.reserve(total);
        f.ends.reserve(count);
        for (uint32_t k = 0; k < count; ++k) {
            const uint8_t* v = nullptr;
            uint32_t vSize = 0;
            // The result needs no test: the first pass read these same sizes and bytes with
            // success.
            values.ReadSized(&v, &vSize);
            f.Append(v, vSize);
        }
        // Comes after the name is set, because the index takes its key from the field.
        impl->IndexLast();
    }
    if (!r.AtEnd())
        return kErrBadData;  // trailing bytes after the last field
    // The index is -1 or the position of an existing specifier. With two specifiers, -1, 0 and 1
    // pass and 2 is refused.
    if (specIndex < -1 ||
        (specIndex >= 0 && (!haveSpecifiers || uint32_t(specIndex) >= specifierCount)))
        return kErrBadData;
    if (nested) {
        // Sorting puts equal names side by side, so one pass finds a duplicate. It orders the
        // views alone, not the fields. A duplicate is refused because a lookup by name would reach
        // only one of the two.
        std::sort(names, names + fieldCount);
        if (std::adjacent_find(names, names + fieldCount) != names + fieldCount)
            return kErrBadData;
    }
    if (out) {
        impl->specifierIndex = specIndex;
        // Reading new content into a delivered message keeps its tie to the sender; both members
        // must be carried over before the old Impl is replaced.
        if (out->fImpl) {
            impl->replyTarget = std::move(out->fImpl->replyTarget);
            impl->delivered = out->fImpl->delivered;
        }
        out->what = what_;
        out->fImpl = std::move(impl);
    }
    return kOk;
}

status_t Message::Unflatten(const void* data, size_t size)
{
    status_t status = Parse(static_cast<const uint8_t*>(data), size, 1, true, this);
    if (status != kOk) {
        // Parse left the old content in place, so it is cleared here: after a failure the message
        // has no fields and code 0, and does not pass for the one before. A reply target survives,
        // so the sender can still be answered.
        MakeEmpty();
        what = 0;
    }
    return status;
}

}  // namespace zyl
