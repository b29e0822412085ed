// What a terminal is shown of a peer's text, and the mending of malformed UTF-8 for JSON.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TerminalText.h"

namespace {

using namespace zyl::vantrel;

struct Case {
    std::string text;
    std::string terminal;  // EscapeForTerminal
    std::string mended;    // MendUtf8
    bool valid;            // IsValidUtf8
};

TEST(TerminalText, ControlsAndMalformedBytesAreEscaped)
{
    const std::vector<Case> cases = {
        {"", "", "", true},
        {"plain text", "plain text", "plain text", true},
        {"tab\tand\nnewline", "tab\tand\nnewline", "tab\tand\nnewline", true},
        {"\x1b[31mred", "\\x1b[31mred", "\x1b[31mred", true},
        {std::string("nul\0x", 5), "nul\\x00x", std::string("nul\0x", 5), true},
        {"\r\b\a\f\v", "\\x0d\\x08\\x07\\x0c\\x0b", "\r\b\a\f\v", true},
        {"\x1f\x20\x7e\x7f", "\\x1f ~\\x7f", "\x1f\x20\x7e\x7f", true},
        // C1 controls in UTF-8: U+0080, U+009B (CSI), U+009F; U+00A0 is printable.
        {"\xc2\x80\xc2\x9b\xc2\x9f\xc2\xa0", "\\xc2\\x80\\xc2\\x9b\\xc2\\x9f\xc2\xa0",
         "\xc2\x80\xc2\x9b\xc2\x9f\xc2\xa0", true},
        // Well-formed multi-byte characters stay: é, €, 😀 (U+1F600), U+10FFFF.
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf",
         "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf",
         "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf", true},
        // Malformed: a stray continuation byte, 0xff, a truncated sequence (twice), overlong
        // forms, a surrogate, past U+10FFFF.
        {"a\x80z", "a\\x80z", "a\\x80z", false},
        {"\xff", "\\xff", "\\xff", false},
        {"\xe2\x82", "\\xe2\\x82", "\\xe2\\x82", false},
        {"\xe2\x82x", "\\xe2\\x82x", "\\xe2\\x82x", false},
        {"\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf", false},
        {"\xe0\x80\xaf", "\\xe0\\x80\\xaf", "\\xe0\\x80\\xaf", false},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80", false},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80", false},
        {"\xf8\x88\x80\x80\x80", "\\xf8\\x88\\x80\\x80\\x80", "\\xf8\\x88\\x80\\x80\\x80", false},
        // A malformed byte does not swallow the good character after it.
        {"\xc3\xc3\xa9", "\\xc3\xc3\xa9", "\\xc3\xc3\xa9", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeForTerminal(c.text), c.terminal) << c.terminal;
        EXPECT_EQ(MendUtf8(c.text), c.mended) << c.terminal;
        EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.terminal;
        EXPECT_TRUE(IsValidUtf8(MendUtf8(c.text))) << c.terminal;
        EXPECT_TRUE(IsValidUtf8(EscapeForTerminal(c.text))) << c.terminal;
    }
}

}  // namespace

namespace {

// Within a line, a line feed and a tab are escaped too, so a peer's text cannot start a line.
TEST(TerminalText, WithinALineBreaksAndTabsAreEscapedToo)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"W\nFORGED", "W\\x0aFORGED"},
        {"a\tb\r\n", "a\\x09b\\x0d\\x0a"},
        {"\x1b[31m\xc2\x9b\xff", "\\x1b[31m\\xc2\\x9b\\xff"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(EscapeLineForTerminal(text), shown) << text;
        // Escaping again changes nothing: the output may pass through the terminal's escaping.
        EXPECT_EQ(EscapeForTerminal(shown), shown) << text;
    }
}

}  // namespace
