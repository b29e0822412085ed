#include "TerminalText.h"

#include <cstdint>

namespace zyl::vantrel {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0 when its first byte
// does not begin one. The ranges of the second byte keep out overlong forms, surrogates
// (U+D800 to U+DFFF) and code points past U+10FFFF.
size_t SequenceLength(std::string_view s)
{
    const auto byte = [&s](size_t i) { return uint8_t(s[i]); };
    const auto inRange = [&](size_t i, uint8_t lo, uint8_t hi) {
        return i < s.size() && byte(i) >= lo && byte(i) <= hi;
    };
    const uint8_t b0 = byte(0);
    if (b0 < 0x80)
        return 1;
    if (b0 >= 0xc2 && b0 <= 0xdf)
        return inRange(1, 0x80, 0xbf) ? 2 : 0;
    if (b0 >= 0xe0 && b0 <= 0xef) {
        const uint8_t lo = b0 == 0xe0 ? 0xa0 : 0x80;
        const uint8_t hi = b0 == 0xed ? 0x9f : 0xbf;
        return inRange(1, lo, hi) && inRange(2, 0x80, 0xbf) ? 3 : 0;
    }
    if (b0 >= 0xf0 && b0 <= 0xf4) {
        const uint8_t lo = b0 == 0xf0 ? 0x90 : 0x80;
        const uint8_t hi = b0 == 0xf4 ? 0x8f : 0xbf;
        return inRange(1, lo, hi) && inRange(2, 0x80, 0xbf) && inRange(3, 0x80, 0xbf) ? 4 : 0;
    }
    return 0;
}

void AppendEscaped(std::string* out, uint8_t byte)
{
    constexpr char kHex[] = "0123456789abcdef";
    out->append("\\x");
    out->push_back(kHex[byte >> 4]);
    out->push_back(kHex[byte & 0xf]);
}

// What counts as a control character to escape.
enum class Controls {
    kNone,
    kAllButLayout,  // tab and line feed are kept
    kAll,
};

bool IsControl(std::string_view sequence, Controls controls)
{
    const uint8_t b0 = uint8_t(sequence[0]);
    if (sequence.size() == 1) {
        const bool layout = b0 == '\t' || b0 == '\n';
        return (b0 < 0x20 && (controls == Controls::kAll || !layout)) || b0 == 0x7f;
    }
    // U+0080 to U+009F are C2 80 to C2 9F.
    return sequence.size() == 2 && b0 == 0xc2 && uint8_t(sequence[1]) <= 0x9f;
}

// Copies `text`, escaping the bytes of malformed sequences and those of the control
// characters that `controls` names.
std::string Escape(std::string_view text, Controls controls)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const std::string_view rest = text.substr(i);
        const size_t length = SequenceLength(rest);
        if (length == 0) {
            AppendEscaped(&out, uint8_t(text[i]));
            ++i;
            continue;
        }
        const std::string_view sequence = rest.substr(0, length);
        if (controls != Controls::kNone && IsControl(sequence, controls)) {
            for (char c : sequence)
                AppendEscaped(&out, uint8_t(c));
        } else {
            out.append(sequence);
        }
        i += length;
    }
    return out;
}

}  // namespace

std::string EscapeForTerminal(std::string_view text)
{
    return Escape(text, Controls::kAllButLayout);
}

std::string EscapeLineForTerminal(std::string_view text)
{
    return Escape(text, Controls::kAll);
}

bool IsValidUtf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        const size_t length = SequenceLength(text.substr(i));
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string MendUtf8(std::string_view text)
{
    return Escape(text, Controls::kNone);
}

}  // namespace zyl::vantrel
