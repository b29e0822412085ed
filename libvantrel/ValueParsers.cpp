#include "ValueParsers.h"

namespace zyl::vantrel {

namespace {

// Magnitudes are accumulated up to this bound and no further: anything above it is out of
// every 32-bit range, and stopping there keeps a long run of digits from overflowing.
constexpr uint64_t kMagnitudeCap = uint64_t(1) << 33;

constexpr uint64_t kInt32MaxMagnitude = uint64_t(INT32_MAX);
constexpr uint64_t kInt32MinMagnitude = uint64_t(INT32_MAX) + 1;
constexpr uint64_t kUint32MaxMagnitude = uint64_t(UINT32_MAX);

// The blanks of the C locale's isspace.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void SkipBlanks(const char*& p)
{
    while (IsBlank(*p))
        ++p;
}

int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

struct Number {
    bool negative = false;
    uint64_t magnitude = 0;  // at most kMagnitudeCap
};

// One integer conversion as the formatted-input function does it for base 10 ("%ld",
// "%lu"), 8 ("%lo") or 16 ("%lx"): blanks, an optional sign, for base 16 an optional "0x"
// or "0X" (which alone reads as 0), then digits. Advances `p` past what it consumed.
// False when nothing converts.
bool ScanNumber(const char*& p, int base, Number* out)
{
    const char* s = p;
    SkipBlanks(s);
    Number n;
    if (*s == '+' || *s == '-') {
        n.negative = *s == '-';
        ++s;
    }
    bool converted = false;
    if (base == 16 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s += 2;
        converted = true;
    }
    for (int d; (d = DigitValue(*s)) < base; ++s) {
        n.magnitude = n.magnitude * uint64_t(base) + uint64_t(d);
        if (n.magnitude > kMagnitudeCap)
            n.magnitude = kMagnitudeCap;
        converted = true;
    }
    if (!converted)
        return false;
    p = s;
    *out = n;
    return true;
}

// The "%1s" at the end of every format: after blanks, nothing may follow.
bool AtEnd(const char* p)
{
    SkipBlanks(p);
    return *p == '\0';
}

bool ToInt32(const Number& n, int32_t* value)
{
    if (n.negative ? n.magnitude > kInt32MinMagnitude : n.magnitude > kInt32MaxMagnitude)
        return false;
    int64_t v = n.negative ? -int64_t(n.magnitude) : int64_t(n.magnitude);
    *value = int32_t(v);
    return true;
}

bool ToUint32(const Number& n, uint32_t* value)
{
    if (n.magnitude > kUint32MaxMagnitude || (n.negative && n.magnitude != 0))
        return false;
    *value = uint32_t(n.magnitude);
    return true;
}

bool StartsWith(const char* text, const char* prefix)
{
    for (; *prefix != '\0'; ++prefix, ++text) {
        if (*text != *prefix)
            return false;
    }
    return true;
}

}  // namespace

zyl::status_t ParseInt32Text(const char* text, int32_t* value)
{
    if (text == nullptr || value == nullptr)
        return zyl::kErrBadValue;
    const char* p = text;
    Number n;
    int32_t v = 0;
    if (!ScanNumber(p, 10, &n) || !AtEnd(p) || !ToInt32(n, &v))
        return zyl::kErrBadValue;
    *value = v;
    return zyl::kOk;
}

zyl::status_t ParseInt32RangeText(const char* text, int32_t* index, int32_t* range)
{
    if (text == nullptr || index == nullptr || range == nullptr)
        return zyl::kErrBadValue;
    const char* p = text;
    Number first, second;
    if (!ScanNumber(p, 10, &first))
        return zyl::kErrBadValue;
    SkipBlanks(p);
    if (*p != '-')
        return zyl::kErrBadValue;
    ++p;
    int32_t i = 0, r = 0;
    if (!ScanNumber(p, 10, &second) || !AtEnd(p) || !ToInt32(first, &i) || !ToInt32(second, &r))
        return zyl::kErrBadValue;
    *index = i;
    *range = r;
    return zyl::kOk;
}

zyl::status_t ParseUint32Text(const char* text, uint32_t* value)
{
    if (text == nullptr || value == nullptr)
        return zyl::kErrBadValue;
    const char* p = text;
    int base = 10;
    if (StartsWith(text, "0x") || StartsWith(text, "0X")) {
        p = text + 2;
        base = 16;
    } else if (text[0] == '0') {
        p = text + 1;
        base = 8;
    }
    Number n;
    if (!ScanNumber(p, base, &n)) {
        // A lone "0" leaves nothing for the octal digits; it is taken as the ID 0.
        if (base == 8 && AtEnd(text + 1)) {
            *value = 0;
            return zyl::kOk;
        }
        return zyl::kErrBadValue;
    }
    uint32_t v = 0;
    if (!AtEnd(p) || !ToUint32(n, &v))
        return zyl::kErrBadValue;
    *value = v;
    return zyl::kOk;
}

}  // namespace zyl::vantrel
