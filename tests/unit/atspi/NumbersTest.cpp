// Numbers of the accessibility bus as the protocol carries them, and new values read back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "atspi/Numbers.h"
#include "messaging/Codes.h"

namespace zyl::atspi {
namespace {

// A double travels as int32 only when it is whole and within int32's range; both ends of the range
// are tried, and 2147483648, one past the top, already goes as text.
TEST(Numbers, WholeNumbersThatFitTravelAsInt32AndTheRestAsText)
{
    const struct {
        double value;
        bool whole;
        int32_t asInt;
        const char* asText;
    } cases[] = {
        {50, true, 50, nullptr},
        {0, true, 0, nullptr},
        {-3, true, -3, nullptr},
        {2147483647.0, true, 2147483647, nullptr},
        {-2147483648.0, true, int32_t(-2147483647 - 1), nullptr},
        {0.5, false, 0, "0.5"},
        {-0.25, false, 0, "-0.25"},
        {2147483648.0, false, 0, "2147483648"},
        {1e10, false, 0, "10000000000"},
        {0.1, false, 0, "0.10000000000000001"},
        {std::numeric_limits<double>::infinity(), false, 0, "inf"},
    };
    for (const auto& c : cases) {
        Message msg;
        AddNumber(&msg, kResultField, c.value);
        int32_t i = 0;
        std::string text;
        if (c.whole) {
            // ASSERT ends the test when the field was not stored as an int32, before the unfilled
            // `i` could be compared.
            ASSERT_EQ(kOk, msg.FindInt32(kResultField, &i)) << c.value;
            EXPECT_EQ(c.asInt, i);
        } else {
            ASSERT_EQ(kOk, msg.FindString(kResultField, &text)) << c.value;
            EXPECT_EQ(c.asText, text);
        }
    }
}

// The whole text must be one finite number: outer spaces, an exponent and hex pass, while a second
// number, a unit or 1e400, which overflows a double, is refused. "inf" is refused too, although
// AddNumber writes infinity that way.
TEST(Numbers, ANewValueIsAnInt32OrTextHoldingOneFiniteNumber)
{
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"2.5", true, 2.5},  {" 3 ", true, 3},  {"-1e2", true, -100}, {"0x10", true, 16},
        {"", false, 0},      {"abc", false, 0}, {"3 4", false, 0},    {"2.5kg", false, 0},
        {"1e400", false, 0}, {"nan", false, 0}, {"inf", false, 0},
    };
    for (const auto& c : cases) {
        Message msg;
        (void)msg.AddString(kDataField, c.text);
        // No row expects -7, so finding it afterwards shows that a refused text left the output
        // untouched.
        double value = -7;
        EXPECT_EQ(c.ok, ReadNumber(msg, kDataField, &value)) << '"' << c.text << '"';
        EXPECT_EQ(c.ok ? c.value : -7, value) << '"' << c.text << '"';
    }
    Message whole;
    (void)whole.AddInt32(kDataField, 42);
    double value = 0;
    EXPECT_TRUE(ReadNumber(whole, kDataField, &value));
    EXPECT_EQ(42, value);

    Message wrongType;
    (void)wrongType.AddBool(kDataField, true);
    // A bool is not taken as 1, and a message without the field fails as well.
    EXPECT_FALSE(ReadNumber(wrongType, kDataField, &value));
    EXPECT_FALSE(ReadNumber(Message(), kDataField, &value));
}

}  // namespace
}  // namespace zyl::atspi
