// The values of --data: every accepted and refused form of each type, the text that reads
// back to the same value, and the bytes each adds to a message.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DataValue.h"
#include "messaging/Codes.h"
#include "messaging/Message.h"

namespace {

using namespace zyl::vantrel;

using zyl::Message;

// Takes texts of the form type:value through ParseDataValue, turns values back into text with
// FormatDataValue, and puts them into messages with AddDataValue. A DataValue is a variant, so the
// tests look at which alternative it holds as well as at its content. A refused text must leave
// the earlier value alone and give an error that quotes the text. NaN has a test of its own
// because it never compares equal to itself.
struct Case {
    const char* text;
    bool ok;
    DataValue value;  // when ok
};

TEST(DataValue, ParsesEachTypeStrictly)
{
    // The first colon ends the type, so "string:a:b c" keeps its second colon. A string may be
    // empty or start with a blank, which the number types refuse. The smallest int32 is written as
    // -2147483647 - 1 because 2147483648 does not fit an int and the minus is applied only
    // afterwards. 1e39 lies above the largest float and is refused, although "inf" is accepted by
    // name. The {} in refused rows is filler.
    const std::vector<Case> cases = {
        {"string:", true, std::string()},
        {"string:a:b c", true, std::string("a:b c")},
        {"string: lead", true, std::string(" lead")},
        {"int32:0", true, int32_t(0)},
        {"int32:-7", true, int32_t(-7)},
        {"int32:007", true, int32_t(7)},
        {"int32:2147483647", true, int32_t(2147483647)},
        {"int32:-2147483648", true, int32_t(-2147483647 - 1)},
        {"int64:9223372036854775807", true, int64_t(9223372036854775807)},
        {"int64:-9223372036854775808", true, std::numeric_limits<int64_t>::min()},
        {"bool:true", true, true},
        {"bool:false", true, false},
        {"float:1.5", true, 1.5f},
        {"float:-2e-3", true, -2e-3f},
        {"float:inf", true, std::numeric_limits<float>::infinity()},
        {"float:3.4028235e38", true, std::numeric_limits<float>::max()},
        {"double:2.5e-300", true, 2.5e-300},
        {"double:-0", true, -0.0},
        {"double:1", true, 1.0},
        // Refused: a missing type or value, blanks, a sign other than minus, trailing text,
        // another base, out of range, other spellings.
        {"7", false, {}},
        {":7", false, {}},
        {"integer:7", false, {}},
        {"Int32:7", false, {}},
        {"int32:", false, {}},
        {"int32: 7", false, {}},
        {"int32:7 ", false, {}},
        {"int32:+7", false, {}},
        {"int32:7x", false, {}},
        {"int32:0x10", false, {}},
        {"int32:1.0", false, {}},
        {"int32:2147483648", false, {}},
        {"int32:-2147483649", false, {}},
        {"int32:--1", false, {}},
        {"int64:9223372036854775808", false, {}},
        {"int64:", false, {}},
        {"bool:", false, {}},
        {"bool:TRUE", false, {}},
        {"bool:1", false, {}},
        {"bool:yes", false, {}},
        {"bool:true ", false, {}},
        {"float:", false, {}},
        {"float:1e39", false, {}},
        {"float:1.5f", false, {}},
        {"float:+1", false, {}},
        {"float: 1", false, {}},
        {"float:0x1p3", false, {}},
        {"double:1e400", false, {}},
        {"double:1,5", false, {}},
        {"double:.", false, {}},
    };
    for (const Case& c : cases) {
        // Starting with a string that no row expects shows whether a refused text has overwritten
        // the value.
        DataValue value = std::string("untouched");
        std::string error;
        EXPECT_EQ(ParseDataValue(c.text, &value, &error), c.ok) << c.text;
        if (c.ok) {
            // Comparing the alternatives separately tells a wrong type, such as int64 for int32,
            // from a wrong number.
            EXPECT_EQ(value.index(), c.value.index()) << c.text;
            // -0.0 == 0.0 is true, so the row "double:-0" passes here with either sign; the sign
            // is checked in the round trip below.
            EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ(error, "");
        } else {
            EXPECT_EQ(std::get<std::string>(value), "untouched") << c.text;
            // rfind with position 0 matches only at the start, so the prefix is fixed while the
            // reason after it is left open.
            EXPECT_EQ(error.rfind(std::string("bad --data \"") + c.text + "\": ", 0), 0u) << error;
        }
    }
}

TEST(DataValue, NotANumber)
{
    DataValue value;
    std::string error;
    // The ASSERT keeps std::get from throwing on a variant that holds another type.
    ASSERT_TRUE(ParseDataValue("double:nan", &value, &error));
    EXPECT_TRUE(std::isnan(std::get<double>(value)));
    ASSERT_TRUE(ParseDataValue("float:-nan", &value, &error));
    EXPECT_TRUE(std::isnan(std::get<float>(value)));
    // The sign of a NaN survives into the text, although isnan above does not see it.
    EXPECT_EQ(FormatDataValue(value), "float:-nan");
}

TEST(DataValue, FormattedValuesReadBackToThemselves)
{
    // These values sit at the edges of their types: 1e-45f and 5e-324 are the smallest positive
    // float and double, and 0.1 has no exact binary form, so its text needs enough digits to give
    // the same bits again.
    const std::vector<DataValue> values = {
        std::string(""),
        std::string("a:b"),
        int32_t(-2147483647 - 1),
        int64_t(1) << 62,
        true,
        false,
        0.1f,
        1e-45f,
        -3.4028235e38f,
        0.1,
        5e-324,
        1.7976931348623157e308,
        -0.0,
    };
    for (const DataValue& value : values) {
        const std::string text = FormatDataValue(value);
        DataValue again;
        std::string error;
        ASSERT_TRUE(ParseDataValue(text, &again, &error)) << text << ": " << error;
        EXPECT_EQ(again, value) << text;
        if (const double* d = std::get_if<double>(&value)) {
            // The comparison above treats -0.0 and 0.0 as equal, so a lost minus shows only in the
            // sign bit.
            EXPECT_EQ(std::signbit(*d), std::signbit(std::get<double>(again))) << text;
        }
    }
    // As a double, 0.1f is about 0.100000001490116. The expected text is the short one that still
    // reads back to the same float.
    EXPECT_EQ(FormatDataValue(0.1f), "float:0.1");
    EXPECT_EQ(FormatDataValue(int64_t(-5)), "int64:-5");
    EXPECT_EQ(FormatDataValue(true), "bool:true");
}

TEST(DataValue, AddsTheValueUnderItsType)
{
    struct Added {
        DataValue value;
        zyl::type_code type;
        std::vector<uint8_t> bytes;  // the value's flattened bytes, little-endian
    };
    // The string counts its closing zero, so "hi" takes three bytes. -2 is 0xfffffffe, 1.0f is
    // 0x3f800000 and -2.0 is 0xc000000000000000, each listed from the lowest byte up.
    const std::vector<Added> cases = {
        {std::string("hi"), zyl::kStringType, {'h', 'i', 0}},
        {int32_t(-2), zyl::kInt32Type, {0xfe, 0xff, 0xff, 0xff}},
        {true, zyl::kBoolType, {1}},
        {int64_t(0x0102030405060708), zyl::FourCC("LLNG"), {8, 7, 6, 5, 4, 3, 2, 1}},
        {1.0f, zyl::FourCC("FLOT"), {0x00, 0x00, 0x80, 0x3f}},
        {-2.0, zyl::FourCC("DBLE"), {0, 0, 0, 0, 0, 0, 0, 0xc0}},
    };
    for (const Added& c : cases) {
        Message msg(zyl::kSetProperty);
        ASSERT_EQ(AddDataValue(&msg, "data", c.value), zyl::kOk) << FormatDataValue(c.value);
        EXPECT_EQ(DataTypeCode(c.value), c.type);
        const void* data = nullptr;
        ssize_t size = 0;
        ASSERT_EQ(msg.FindData("data", c.type, 0, &data, &size), zyl::kOk)
            << FormatDataValue(c.value);
        // The sizes must agree before memcmp, which would otherwise read beyond the shorter
        // buffer.
        ASSERT_EQ(size_t(size), c.bytes.size());
        EXPECT_EQ(std::memcmp(data, c.bytes.data(), c.bytes.size()), 0) << FormatDataValue(c.value);
        // A second value of the same type joins the field; another type is refused.
        EXPECT_EQ(AddDataValue(&msg, "data", c.value), zyl::kOk);
        // The value has to differ in type from the field: an int32 is tried on the string field
        // and a string on all others.
        EXPECT_EQ(AddDataValue(&msg, "data",
                               c.type == zyl::kStringType ? DataValue(int32_t(1))
                                                          : DataValue(std::string("x"))),
                  zyl::kErrBadType);
        zyl::type_code type = 0;
        int32_t count = 0;
        ASSERT_EQ(msg.GetInfo("data", &type, &count), zyl::kOk);
        // Two values were accepted, and the refused third must not have changed the count.
        EXPECT_EQ(count, 2);
    }
}

}  // namespace
