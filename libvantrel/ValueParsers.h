// The value texts of specifier rows: an index, a range and an ID. Shared by the Send window
// and by the command-line client, so that both accept the same texts.
//
// The parsers read the text as the C library's formatted input would with the formats
// "%ld%1s", "%ld - %ld%1s" and "0x%lx%1s" / "0X%lx%1s" / "0%lo%1s" / "%lu%1s": blanks before
// and after the number are skipped, a sign is allowed, any other character after the number
// makes the text invalid. Unlike that function they never overflow: a number that does not
// fit its 32-bit destination is invalid. Each returns zyl::kOk, or zyl::kErrBadValue with the
// out-parameters untouched. All functions here are free of shared state (any thread).
#pragma once

#include <cstdint>

#include "messaging/Codes.h"

namespace zyl::vantrel {

// One signed decimal number: "12", " -7 ", "+3".
zyl::status_t ParseInt32Text(const char* text, int32_t* value);

// Two signed decimal numbers with a minus sign between them, blanks around it optional:
// "3-7", "3 - 7", "-2 - -1". The first is the index, the second the range.
zyl::status_t ParseInt32RangeText(const char* text, int32_t* index, int32_t* range);

// One unsigned number, its base chosen by the first characters before any blank is skipped:
// "0x" or "0X" hexadecimal, another leading "0" octal, anything else decimal. A lone "0"
// (blanks may follow) is 0. A number with a minus sign is invalid unless it is zero.
zyl::status_t ParseUint32Text(const char* text, uint32_t* value);

}  // namespace zyl::vantrel
