/*
 * Turns the value texts of specifier rows into numbers, the numbers into specifiers on a message,
 * and finished messages into transcript text. The parsers share one scanner that reads a sign and
 * a capped magnitude; narrower conversions then decide whether the number fits, and a final check
 * rejects leftover characters. BuildScriptingMessage walks the rows and hands each to
 * AddRowSpecifier, which parses by kind and passes the result to AddSpecifierFor. No state is kept
 * between calls, and results are written only once a whole text has been accepted.
 */
#include "ValueParsers.h"

#include <cstdio>

#include "PropDump.h"
#include "messaging/Codes.h"

namespace {

// Magnitudes are accumulated up to this bound and no further: anything above it is out of
// every 32-bit range, and stopping there keeps a long run of digits from overflowing.
constexpr uint64_t kMagnitudeCap = uint64_t(1) << 33;

constexpr uint64_t kInt32MaxMagnitude = uint64_t(INT32_MAX);
// A negative int32 reaches one further than a positive one: -2147483648 fits, 2147483648 does not.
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
    // Larger than any base used here, so the digit loop in ScanNumber stops at any other
    // character, the terminating NUL included.
    return 99;
}

// Sign and magnitude stay apart so that one scan serves both signed and unsigned destinations,
// each with its own range check.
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
    // Works on a copy, so a failed scan leaves the caller's pointer where it was.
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
        // The prefix counts as a conversion because its "0" is already a digit; without this, "0x"
        // with no digits after it would fail.
        converted = true;
    }
    for (int d; (d = DigitValue(*s)) < base; ++s) {
        // The magnitude is at most 2^33 before this step, so even times 16 plus 15 it stays far
        // below 64 bits. Once capped it remains capped, since further digits can only push it up
        // again.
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
    // Negated in 64 bits because the magnitude 2147483648 has no positive int32 form.
    int64_t v = n.negative ? -int64_t(n.magnitude) : int64_t(n.magnitude);
    *value = int32_t(v);
    return true;
}

bool ToUint32(const Number& n, uint32_t* value)
{
    // Lets "-0" through as 0 but refuses "-1" instead of wrapping it to 4294967295.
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
    // The first minus after the first number is always the separator; a second one belongs to the
    // next number. "3 -7" therefore gives 3 and 7, while "3--7" gives 3 and -7.
    if (*p != '-')
        return zyl::kErrBadValue;
    ++p;
    int32_t i = 0, r = 0;
    // Both numbers are converted into locals first, so a bad second number leaves neither output
    // changed.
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
    // The test looks at the very first character, so a leading blank changes the base: "010" is 8
    // but " 010" is 10, and " 0x10" is invalid because the decimal scan stops at the x.
    if (StartsWith(text, "0x") || StartsWith(text, "0X")) {
        p = text + 2;
        base = 16;
    } else if (text[0] == '0') {
        p = text + 1;
        base = 8;
    }
    Number n;
    // Also fails for "08", where 8 is not an octal digit, and for a bare "0x"; only the lone "0"
    // is rescued below.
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

zyl::status_t AddSpecifierFor(zyl::Message* msg, uint32_t kind, const char* property,
                              const RowValue& value)
{
    if (msg == nullptr || property == nullptr)
        return zyl::kErrBadValue;
    if (kind == zyl::kDirectSpecifier)
        return msg->AddSpecifier(property);
    if (kind == zyl::kIndexSpecifier)
        return msg->AddSpecifier(property, value.index);
    if (kind == zyl::kNameSpecifier)
        return msg->AddSpecifier(property, value.name != nullptr ? value.name : "");

    // The kinds without a call of their own become a record whose code is the kind. It is local
    // until the last line, so an unknown kind leaves the message untouched.
    zyl::Message record(kind);
    record.AddString(zyl::kPropertyField, property);
    switch (kind) {
    case zyl::kReverseIndexSpecifier:
        record.AddInt32(zyl::kIndexField, value.index);
        break;
    case zyl::kRangeSpecifier:
    case zyl::kReverseRangeSpecifier:
        record.AddInt32(zyl::kIndexField, value.index);
        record.AddInt32(zyl::kRangeField, value.range);
        break;
    case zyl::kIdSpecifier:
        // The field is int32 by protocol; it carries the ID's 32 bits unchanged.
        record.AddInt32(zyl::kIdField, int32_t(value.id));
        break;
    default:
        return zyl::kErrBadValue;
    }
    return msg->AddSpecifier(record);
}

zyl::status_t ReportBadRowValue(uint32_t kind, const char* text)
{
    const char* what = "index";
    if (kind == zyl::kRangeSpecifier || kind == zyl::kReverseRangeSpecifier)
        what = "range";
    else if (kind == zyl::kIdSpecifier)
        what = "ID";
    std::printf("can't build msg: %s is not a valid %s specifier!\n", text != nullptr ? text : "",
                what);
    // Pushes the line out at once even when standard output is buffered, as it is for a pipe or a
    // file.
    std::fflush(stdout);
    return zyl::kErrBadValue;
}

zyl::status_t AddRowSpecifier(zyl::Message* msg, uint32_t kind, const std::string& property,
                              const std::string& value)
{
    if (msg == nullptr)
        return zyl::kErrBadValue;
    RowValue read;
    // Borrows the characters of `value`, which outlives the use of `read` in this call.
    read.name = value.c_str();
    zyl::status_t status = zyl::kOk;
    switch (kind) {
    case zyl::kIndexSpecifier:
    case zyl::kReverseIndexSpecifier:
        status = ParseInt32Text(value.c_str(), &read.index);
        break;
    case zyl::kRangeSpecifier:
    case zyl::kReverseRangeSpecifier:
        status = ParseInt32RangeText(value.c_str(), &read.index, &read.range);
        break;
    case zyl::kIdSpecifier:
        status = ParseUint32Text(value.c_str(), &read.id);
        break;
    // Direct and name rows need no parsing. Unknown kinds pass here too and are refused by
    // AddSpecifierFor, which is why they print no line.
    default:
        break;
    }
    if (status != zyl::kOk)
        return ReportBadRowValue(kind, value.c_str());
    return AddSpecifierFor(msg, kind, property.c_str(), read);
}

void BuildScriptingMessage(zyl::Message* msg, uint32_t command,
                           const std::vector<SpecifierRow>& rows)
{
    if (msg == nullptr)
        return;
    msg->what = command;
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        // With rows A, B, C and a bad B, the message ends up with the command and C's specifier
        // only; A is never tried.
        if (AddRowSpecifier(msg, row->kind, row->property, row->value) != zyl::kOk)
            return;
    }
}

std::string SentPart(const zyl::Message& sent)
{
    return "Message sent: \n" + DumpMessage(sent, kDumpWhatAsCommand, 0) + "\n\n";
}

std::string ReplyPart(const zyl::Message& reply)
{
    return "Reply received: \n" + DumpMessage(reply, kDumpWhatAsCommand, 0) + "\n\n";
}

std::string TranscriptText(const zyl::Message& sent, const zyl::Message* reply)
{
    // Each part ends with its own blank line, so showing the two parts one after the other gives
    // the same text as this call.
    return reply != nullptr ? SentPart(sent) + ReplyPart(*reply) : SentPart(sent);
}
