// The value parsers of specifier rows and of vantrel-send's --data, both ways round:
// - any text that a parser accepts gives a value whose printed forms parse back to it, and a
//   text it refuses leaves the out-parameters untouched;
// - numbers taken from the input's bytes, printed in every form the parsers document, parse
//   back to themselves.
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "../FuzzCheck.h"
#include "DataValue.h"
#include "ValueParsers.h"
#include "messaging/Codes.h"

namespace {

using namespace zyl::vantrel;

// Put into an out-parameter before a parser runs. If the parser then refuses the text, finding
// this value still there shows that nothing was written.
constexpr int32_t kUntouched = 0x5a5a5a5a;

std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
// vsnprintf cuts off at 127 characters, and the forms below stay far under that: the longest, a
// spaced range of two INT32_MIN values, takes 27.
std::string Printed(const char* format, ...)
{
    char buffer[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

void CheckInt32(int32_t value)
{
    // For 5 the texts are "5", " 5 " and a tab, "+5" and a newline, so the parser has to take
    // surrounding whitespace and an explicit plus sign.
    for (const std::string& text : {Printed("%" PRId32, value), Printed(" %" PRId32 " ", value),
                                    Printed("\t%+" PRId32 "\n", value)}) {
        int32_t back = kUntouched;
        FUZZ_CHECK(ParseInt32Text(text.c_str(), &back) == zyl::kOk);
        FUZZ_CHECK(back == value);
    }
}

void CheckRange(int32_t index, int32_t range)
{
    // Both numbers may be negative: index -1 with range -2 prints as "-1--2", where the parser
    // must tell the separator from the sign after it.
    for (const std::string& text : {Printed("%" PRId32 "-%" PRId32, index, range),
                                    Printed(" %" PRId32 " - %" PRId32 " ", index, range)}) {
        int32_t i = kUntouched, r = kUntouched;
        FUZZ_CHECK(ParseInt32RangeText(text.c_str(), &i, &r) == zyl::kOk);
        FUZZ_CHECK(i == index && r == range);
    }
}

void CheckUint32(uint32_t value)
{
    // The prefix chooses the base: 8 is written as "8", "0x8", "0X8" and "010", and once more in
    // decimal with trailing blanks.
    for (const std::string& text :
         {Printed("%" PRIu32, value), Printed("0x%" PRIx32, value), Printed("0X%" PRIX32, value),
          Printed("0%" PRIo32, value), Printed("%" PRIu32 "  ", value)}) {
        uint32_t back = uint32_t(kUntouched);
        FUZZ_CHECK(ParseUint32Text(text.c_str(), &back) == zyl::kOk);
        FUZZ_CHECK(back == value);
    }
}

// Plain == is not enough for floating point: NaN differs from itself, and -0.0 equals 0.0 although
// the two print differently. Any NaN therefore matches any other, and zeros must agree in sign.
bool SameValue(const DataValue& a, const DataValue& b)
{
    // Comparing the alternatives first also keeps the std::get calls on b below from throwing.
    if (a.index() != b.index())
        return false;
    if (const float* f = std::get_if<float>(&a))
        return std::isnan(*f) ? std::isnan(std::get<float>(b))
                              : *f == std::get<float>(b) &&
                                    std::signbit(*f) == std::signbit(std::get<float>(b));
    if (const double* d = std::get_if<double>(&a))
        return std::isnan(*d) ? std::isnan(std::get<double>(b))
                              : *d == std::get<double>(b) &&
                                    std::signbit(*d) == std::signbit(std::get<double>(b));
    return a == b;
}

// The parsed value must have the same type as the original, not just the same number, so the text
// has to carry the type. Formatting it again must give the identical text.
void CheckData(const DataValue& value)
{
    const std::string text = FormatDataValue(value);
    DataValue back;
    std::string error;
    FUZZ_CHECK(ParseDataValue(text, &back, &error));
    FUZZ_CHECK(SameValue(back, value));
    FUZZ_CHECK(FormatDataValue(back) == text);
}

template <class T>
T Take(const uint8_t* data, size_t size)
{
    // Short input fills only the leading bytes and the rest stay zero. On a little-endian machine
    // the single byte 5 gives the integer 5.
    T value{};
    std::memcpy(&value, data, size < sizeof value ? size : sizeof value);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zyl::vantrel;

    // The text as a text field holds it: up to the first zero byte.
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Input "12", a zero byte, "x" reaches the number parsers as "12", while ParseDataValue below
    // gets all four bytes.
    const char* cText = text.c_str();

    int32_t i = kUntouched;
    if (ParseInt32Text(cText, &i) == zyl::kOk)
        CheckInt32(i);
    else
        FUZZ_CHECK(i == kUntouched);

    int32_t index = kUntouched, range = kUntouched;
    if (ParseInt32RangeText(cText, &index, &range) == zyl::kOk)
        CheckRange(index, range);
    else
        FUZZ_CHECK(index == kUntouched && range == kUntouched);

    uint32_t u = uint32_t(kUntouched);
    if (ParseUint32Text(cText, &u) == zyl::kOk)
        CheckUint32(u);
    else
        FUZZ_CHECK(u == uint32_t(kUntouched));

    DataValue value = std::string("untouched");
    std::string error;
    if (ParseDataValue(text, &value, &error)) {
        FUZZ_CHECK(error.empty());
        CheckData(value);
    } else {
        // std::get throws if the refused parse switched the variant to another type, so that ends
        // the run too.
        FUZZ_CHECK(std::get<std::string>(value) == "untouched");
        FUZZ_CHECK(!error.empty());
    }

    // Values from the bytes themselves, whatever the text says.
    CheckInt32(Take<int32_t>(data, size));
    // The range comes from the bytes after the first four, zero-filled when fewer than four
    // follow, and is 0 when there are none.
    CheckRange(Take<int32_t>(data, size), size > 4 ? Take<int32_t>(data + 4, size - 4) : 0);
    CheckUint32(Take<uint32_t>(data, size));
    CheckData(Take<int32_t>(data, size));
    CheckData(Take<int64_t>(data, size));
    CheckData(Take<float>(data, size));
    CheckData(Take<double>(data, size));
    CheckData(size > 0 && (data[0] & 1) != 0);
    // A string such as "12" must come back as a string, not as a number, and zero bytes inside it
    // must survive.
    CheckData(text);
    return 0;
}
