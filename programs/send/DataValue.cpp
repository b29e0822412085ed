/*
 * Converts between TYPE:VALUE text, a typed value and a message field. ParseDataValue finds the
 * type's position in kTypeNames and ParseAs reads the rest as that alternative of the variant;
 * FormatDataValue goes the other way, and AddDataValue writes the value into a message. The order
 * of the variant, the two tables and the cases of ParseAs must agree, as the index alone links
 * them.
 */
#include "DataValue.h"

#include <charconv>
#include <cstring>
#include <system_error>
#include <type_traits>

#include "messaging/Message.h"

namespace zyl::vantrel {

namespace {

constexpr const char* kTypeNames[] = {"string", "int32", "int64", "bool", "float", "double"};
constexpr zyl::type_code kTypeCodes[] = {zyl::kStringType, zyl::kInt32Type, kInt64Type,
                                         zyl::kBoolType,   kFloatType,      kDoubleType};
// These catch a type added in one place only, but they compare lengths, not order.
static_assert(std::size(kTypeNames) == std::variant_size_v<DataValue>);
static_assert(std::size(kTypeCodes) == std::variant_size_v<DataValue>);

// The whole text as one number of type T, by std::from_chars: no blanks, no '+', nothing left
// over, nothing out of range.
template <class T>
bool ParseWhole(std::string_view text, T* out)
{
    if (text.empty())
        return false;
    T value{};
    std::from_chars_result r;
    if constexpr (std::is_floating_point_v<T>)
        r = std::from_chars(text.data(), text.data() + text.size(), value,
                            std::chars_format::general);
    else
        r = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    // Both tests are needed: 3000000000 as an int32 sets `ec`, while 12x parses 12 without an
    // error and leaves `ptr` at the x.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size())
        return false;
    *out = value;
    return true;
}

// The value for the alternative `index`, read from `text`.
bool ParseAs(size_t index, std::string_view text, DataValue* out)
{
    switch (index) {
    case 0:
        *out = std::string(text);
        return true;
    case 1: {
        int32_t v;
        if (!ParseWhole(text, &v))
            return false;
        *out = v;
        return true;
    }
    case 2: {
        int64_t v;
        if (!ParseWhole(text, &v))
            return false;
        *out = v;
        return true;
    }
    case 3:
        if (text != "true" && text != "false")
            return false;
        *out = text == "true";
        return true;
    case 4: {
        float v;
        if (!ParseWhole(text, &v))
            return false;
        *out = v;
        return true;
    }
    case 5: {
        double v;
        if (!ParseWhole(text, &v))
            return false;
        *out = v;
        return true;
    }
    default:
        return false;
    }
}

// Without a format or precision, std::to_chars writes the shortest text that reads back to the
// same number, so the float 0.1 gives 0.1. The buffer holds any int32, int64, float or double in
// that form, so r.ec is not looked at.
template <class T>
std::string NumberText(T value)
{
    char buffer[64];
    std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

// The little-endian bytes of an unsigned integer of `Size` bytes.
template <size_t Size, class U>
void PutLittleEndian(U bits, uint8_t (&out)[Size])
{
    // Shifting gives the same bytes on any host: 0x01020304 becomes 04 03 02 01. `Size` must not
    // exceed the bytes of U, or the shift would go past its width.
    for (size_t i = 0; i < Size; ++i)
        out[i] = uint8_t(bits >> (8 * i));
}

}  // namespace

const char* DataTypeName(const DataValue& value)
{
    return kTypeNames[value.index()];
}

zyl::type_code DataTypeCode(const DataValue& value)
{
    return kTypeCodes[value.index()];
}

bool ParseDataValue(std::string_view text, DataValue* value, std::string* error)
{
    // The first colon splits, so a string may hold more of them: string:a:b gives a:b. An empty
    // rest is a valid string but not a valid number.
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        *error = "bad --data \"" + std::string(text) +
                 "\": give TYPE:VALUE, TYPE one of string, int32, int64, bool, float, double";
        return false;
    }
    const std::string_view type = text.substr(0, colon);
    const std::string_view rest = text.substr(colon + 1);
    for (size_t i = 0; i < std::size(kTypeNames); ++i) {
        if (type != kTypeNames[i])
            continue;
        // Parsed into a local, so that *value keeps its old content on failure.
        DataValue parsed;
        if (!ParseAs(i, rest, &parsed)) {
            *error = "bad --data \"" + std::string(text) + "\": \"" + std::string(rest) +
                     "\" is not " + (i == 1 || i == 2 ? "an " : "a ") + kTypeNames[i] +
                     (i == 3 ? " (true or false)" : "");
            return false;
        }
        *value = std::move(parsed);
        return true;
    }
    *error = "bad --data \"" + std::string(text) + "\": unknown type \"" + std::string(type) +
             "\" (string, int32, int64, bool, float or double)";
    return false;
}

std::string FormatDataValue(const DataValue& value)
{
    std::string text = std::string(DataTypeName(value)) + ":";
    std::visit(
        [&text](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>)
                text += v;
            else if constexpr (std::is_same_v<T, bool>)
                text += v ? "true" : "false";
            else
                text += NumberText(v);
        },
        value);
    return text;
}

zyl::status_t AddDataValue(zyl::Message* msg, const char* name, const DataValue& value)
{
    if (msg == nullptr)
        return zyl::kErrBadValue;
    if (const std::string* s = std::get_if<std::string>(&value))
        return msg->AddString(name, *s);
    if (const int32_t* i = std::get_if<int32_t>(&value))
        return msg->AddInt32(name, *i);
    if (const bool* b = std::get_if<bool>(&value))
        return msg->AddBool(name, *b);
    // The types from here on are added as raw bytes under their type code, lowest byte first.
    if (const int64_t* l = std::get_if<int64_t>(&value)) {
        uint8_t bytes[8];
        PutLittleEndian(uint64_t(*l), bytes);
        return msg->AddData(name, kInt64Type, bytes, sizeof bytes);
    }
    if (const float* f = std::get_if<float>(&value)) {
        // The bit pattern goes into an integer because shifts do not work on a float; memcpy
        // copies it without breaking the aliasing rules.
        uint32_t bits;
        std::memcpy(&bits, f, sizeof bits);
        uint8_t bytes[4];
        PutLittleEndian(bits, bytes);
        return msg->AddData(name, kFloatType, bytes, sizeof bytes);
    }
    // Double is the one alternative left. A seventh type needs its own branch above, or std::get
    // throws for it.
    const double d = std::get<double>(value);
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    uint8_t bytes[8];
    PutLittleEndian(bits, bytes);
    return msg->AddData(name, kDoubleType, bytes, sizeof bytes);
}

}  // namespace zyl::vantrel
