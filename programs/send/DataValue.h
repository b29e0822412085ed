// The values of vantrel-send's --data TYPE:VALUE: what a 'PSET' or 'PCRT' carries in its "data"
// field. Each type is read strictly, so that a typing mistake is refused instead of being sent
// as some other value. Free of shared state (any thread).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "messaging/Codes.h"

namespace zyl {
class Message;
}

namespace zyl::vantrel {

// Type codes of the values the platform has no call of its own for. They travel as raw bytes
// under these codes, little-endian like every number on the wire.
inline constexpr zyl::type_code kInt64Type = zyl::FourCC("LLNG");
inline constexpr zyl::type_code kFloatType = zyl::FourCC("FLOT");
inline constexpr zyl::type_code kDoubleType = zyl::FourCC("DBLE");

// The alternatives in the order of the TYPE words: string, int32, int64, bool, float, double.
using DataValue = std::variant<std::string, int32_t, int64_t, bool, float, double>;

// "string", "int32", "int64", "bool", "float" or "double".
const char* DataTypeName(const DataValue& value);
// 'CSTR', 'LONG', 'LLNG', 'BOOL', 'FLOT' or 'DBLE'.
zyl::type_code DataTypeCode(const DataValue& value);

// TYPE:VALUE, split at the first colon. TYPE is one of the words above. VALUE is, for string,
// the rest of the text unchanged (it may be empty or hold colons); for int32 and int64 a
// decimal number with an optional minus sign, nothing before or after it, within the type's
// range; for bool exactly "true" or "false"; for float and double a decimal or exponent form
// ("1.5", "-2e-3"), "inf" or "nan", within the type's range. False with a one-line reason in
// *error otherwise; *value is untouched then.
bool ParseDataValue(std::string_view text, DataValue* value, std::string* error);

// The TYPE:VALUE text of `value`, which ParseDataValue reads back to the same value (a float
// or double in its shortest exact form; a NaN as "nan" or "-nan").
std::string FormatDataValue(const DataValue& value);

// Appends `value` to the field `name` of `msg`: a string, an int32 or a bool through the
// message's own calls, the others as raw bytes under their codes. The message's status:
// kErrBadType when the field already holds values of another type.
zyl::status_t AddDataValue(zyl::Message* msg, const char* name, const DataValue& value);

}  // namespace zyl::vantrel
