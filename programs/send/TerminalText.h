// Text from another process made safe to show on a terminal. A peer's strings reach the
// transcript unchanged; on a terminal, a control character among them would be played (ESC [
// 3 1 m turns it red, other sequences move the cursor, retitle the window or worse), so there
// each such byte is shown as \xHH instead. Free of shared state (any thread).
#pragma once

#include <string>
#include <string_view>

namespace zyl::vantrel {

// `text` with every byte that a terminal could take as a control shown as "\x" and two
// lower-case hexadecimal digits: the C0 controls except tab and line feed (0x00 to 0x1f), DEL
// (0x7f), the C1 controls U+0080 to U+009F written in UTF-8 (each of their two bytes), and
// every byte that is not part of a well-formed UTF-8 sequence (a stray continuation byte, a
// truncated or overlong sequence, a surrogate, a code point past U+10FFFF). Everything else,
// tab and line feed included, is kept as it is.
std::string EscapeForTerminal(std::string_view text);

// The same for a peer's text that is shown within one line: tab and line feed are escaped as
// well (\x09, \x0a), so that a name holding a line break cannot forge a line of the output.
std::string EscapeLineForTerminal(std::string_view text);

// True when `text` is well-formed UTF-8 (the same test as above; control characters do not
// matter here).
bool IsValidUtf8(std::string_view text);

// `text` with every byte that is not part of a well-formed UTF-8 sequence shown as "\xHH" and
// everything else kept: a text that any JSON writer can take.
std::string MendUtf8(std::string_view text);

}  // namespace zyl::vantrel
