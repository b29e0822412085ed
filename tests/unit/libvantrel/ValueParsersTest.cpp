// The value parsers of specifier rows: an index, a range and an ID, each in every accepted
// and refused form.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ValueParsers.h"
#include "messaging/Codes.h"

namespace {

using namespace zyl::vantrel;

// Marks an out-parameter nobody has written. It is positive and fits both int32_t and uint32_t, so
// the cast keeps the number, and no accepted row expects it.
constexpr int32_t kUntouched = 0x5a5a5a5a;

// One text for a parser of one number, and the number it gives (nullopt: rejected).
template <class T>
struct NumberCase {
    const char* text;
    std::optional<T> value;
};

// Reads each text with `parse`: kOk and the number, or kErrBadValue with the out-parameter
// untouched.
template <class T, class Parse>
void CheckNumberParser(const std::vector<NumberCase<T>>& cases, Parse parse)
{
    for (const NumberCase<T>& c : cases) {
        // Set anew for each row, so a result from an earlier row cannot pass for this one's.
        T value = T(kUntouched);
        zyl::status_t status = parse(c.text, &value);
        // Tests whether a number is present, not whether it is non-zero, so rows expecting 0 count
        // as accepted.
        if (c.value) {
            EXPECT_EQ(status, zyl::kOk) << '"' << c.text << '"';
            EXPECT_EQ(value, *c.value) << '"' << c.text << '"';
        } else {
            EXPECT_EQ(status, zyl::kErrBadValue) << '"' << c.text << '"';
            EXPECT_EQ(value, T(kUntouched)) << '"' << c.text << '"';
        }
    }
}

// Only decimal is read: 007 is 7, and 0x10 fails at the x. Blanks may surround the number but not
// split the sign from its digits. Leading zeros do not count towards overflow, while 2147483648,
// one past the maximum, is refused rather than clamped.
TEST(ValueParsers, Int32)
{
    // The type is spelled out because it cannot be deduced from a braced list.
    CheckNumberParser<int32_t>(
        {
            {"12", 12},
            {" 12", 12},
            {"12 ", 12},
            {"-7", -7},
            {" -7 ", -7},
            {"+3", 3},
            {"\t\n 5 \v\f\r", 5},
            {"-0", 0},
            {"007", 7},
            {"0", 0},
            {"2147483647", INT32_MAX},
            {"-2147483648", INT32_MIN},
            {"000000000000002147483647", INT32_MAX},
            {"12x", std::nullopt},
            {"12 x", std::nullopt},
            {"x12", std::nullopt},
            {"", std::nullopt},
            {"   ", std::nullopt},
            {"-", std::nullopt},
            {"+", std::nullopt},
            {"- 5", std::nullopt},
            {"+-3", std::nullopt},
            {"0x10", std::nullopt},
            {"1.5", std::nullopt},
            {"1 2", std::nullopt},
            {"2147483648", std::nullopt},
            {"-2147483649", std::nullopt},
            {"4294967296", std::nullopt},
            {"99999999999999999999999999", std::nullopt},
            {"-99999999999999999999999999", std::nullopt},
        },
        ParseInt32Text);
    // Null text is refused before the out-pointer is used, so that may be null too. It stands
    // outside the table because the checks there stream the text into their messages.
    EXPECT_EQ(ParseInt32Text(nullptr, nullptr), zyl::kErrBadValue);
}

struct RangeCase {
    const char* text;
    bool ok;
    // The second number is taken as written and is not a count: 3-7 gives 3 and 7. Refused rows
    // hold zeros that are not compared.
    int32_t index, range;
};

// The first minus after the first number is the separator, and a further one must touch its
// digits: 1--5 gives 1 and -5, while 1 - - 5 is refused. The second number may be smaller than the
// first.
TEST(ValueParsers, Int32Range)
{
    const RangeCase cases[] = {
        {"1-5", true, 1, 5},
        {"1 - 5", true, 1, 5},
        {"1 -5", true, 1, 5},
        {"1 - 5 ", true, 1, 5},
        {"3-7", true, 3, 7},
        {"3 - 7", true, 3, 7},
        {"-2 - -1", true, -2, -1},
        {"1--5", true, 1, -5},
        {"1-+5", true, 1, 5},
        {" 0-0 ", true, 0, 0},
        {"-2147483648 - 2147483647", true, INT32_MIN, INT32_MAX},
        {"3", false, 0, 0},
        {"3 -", false, 0, 0},
        {"3-", false, 0, 0},
        {"1 to 5", false, 0, 0},
        {"1 - 5 x", false, 0, 0},
        {"1 - - 5", false, 0, 0},
        {"+-1", false, 0, 0},
        {"", false, 0, 0},
        {" - 5", false, 0, 0},
        {"1 + 5", false, 0, 0},
        {"1-5-6", false, 0, 0},
        {"2147483648-1", false, 0, 0},
        {"1-2147483648", false, 0, 0},
        {"-2147483649 - 0", false, 0, 0},
        {"0 - -2147483649", false, 0, 0},
    };
    for (const RangeCase& c : cases) {
        // Both start out marked, because a row such as 1-2147483648 has a good first number and
        // must still leave both outputs alone.
        int32_t index = kUntouched, range = kUntouched;
        zyl::status_t status = ParseInt32RangeText(c.text, &index, &range);
        if (c.ok) {
            EXPECT_EQ(status, zyl::kOk) << '"' << c.text << '"';
            EXPECT_EQ(index, c.index) << '"' << c.text << '"';
            EXPECT_EQ(range, c.range) << '"' << c.text << '"';
        } else {
            EXPECT_EQ(status, zyl::kErrBadValue) << '"' << c.text << '"';
            EXPECT_EQ(index, kUntouched) << '"' << c.text << '"';
            EXPECT_EQ(range, kUntouched) << '"' << c.text << '"';
        }
    }
}

// The very first characters choose the base: 0x or 0X means hexadecimal, another leading 0 octal,
// anything else decimal. So 017 is 1 * 8 + 7 = 15 and 08 fails on its 8. A blank in front hides
// the prefix, so " 0x10" is read as decimal and stops at the x. Minus is accepted only in front of
// zero, and 4294967296, 0x100000000 and 040000000000 are all one past the maximum.
TEST(ValueParsers, Uint32)
{
    CheckNumberParser<uint32_t>(
        {
            {"0x1F", 31},
            {"0X1f", 31},
            {"017", 15},
            {"42", 42},
            {"4294967295", 0xFFFFFFFFu},
            {"0xFFFFFFFF", 0xFFFFFFFFu},
            {"0xffffffff ", 0xFFFFFFFFu},
            {"037777777777", 0xFFFFFFFFu},
            {"0", 0},
            {"0  ", 0},
            {"00", 0},
            {"0x0", 0},
            {" 42 ", 42},
            {"+42", 42},
            {"-0", 0},
            // Each form's conversion skips its own blanks and sign; hexadecimal also its own prefix.
            {"0x 1F", 31},
            {"0x+1f", 31},
            {"0x0x1F", 31},
            {"0X0x1f", 31},
            {"0x0x", 0},
            {"0 17", 15},
            {"0+7", 7},
            {"08", std::nullopt},
            {"0x", std::nullopt},
            {"12z", std::nullopt},
            {" 0x10", std::nullopt},
            {"0X", std::nullopt},
            {"0xg", std::nullopt},
            {"0x1g", std::nullopt},
            {"0 x", std::nullopt},
            {"09", std::nullopt},
            {"0-", std::nullopt},
            {"", std::nullopt},
            {"  ", std::nullopt},
            {"x", std::nullopt},
            {"0x0xg", std::nullopt},
            {"1 2", std::nullopt},
            {"4294967296", std::nullopt},
            {"0x100000000", std::nullopt},
            {"040000000000", std::nullopt},
            {"0x00000000000000000000ffffffff", 0xFFFFFFFFu},
            {"-1", std::nullopt},
            {"0x-1", std::nullopt},
            {"0-1", std::nullopt},
            {"99999999999999999999999", std::nullopt},
        },
        ParseUint32Text);
}

}  // namespace
