/*
 * Writes a double to a message field and reads one back, trying int32 first in both directions and
 * text second.
 */
#include "atspi/Numbers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zyl::atspi {

void AddNumber(Message* msg, const char* field, double value)
{
    // The range is tested before the cast, which is undefined for a double outside int32: 3.0 goes
    // as 3, 2147483648.0 as text.
    if (std::isfinite(value) && value == std::floor(value) && value >= -2147483648.0 &&
        value <= 2147483647.0) {
        (void)msg->AddInt32(field, int32_t(value));
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    (void)msg->AddString(field, text);
}

bool ReadNumber(const Message& msg, const char* field, double* value)
{
    int32_t i = 0;
    if (msg.FindInt32(field, &i) == kOk) {
        *value = i;
        return true;
    }
    std::string text;
    if (msg.FindString(field, &text) != kOk)
        return false;
    const char* begin = text.c_str();
    char* end = nullptr;
    const double number = std::strtod(begin, &end);
    if (end == begin)
        return false;
    // strtod skips leading blanks itself, but not trailing ones.
    while (*end == ' ' || *end == '\t')
        ++end;
    // Refuses "5 px", which stops at the p, and "1e999", which overflows to infinity.
    if (*end != '\0' || !std::isfinite(number))
        return false;
    *value = number;
    return true;
}

}  // namespace zyl::atspi
