// The text renderings of the transcript: display names of command codes and specifier kinds,
// the message dump and the property-info dump. docs/dump-format.md describes the layout.
//
// Every function here is free of shared state and may run in any thread at once (each Send
// window fills its transcript in its own thread). Results are returned by value and owned by
// the caller. The only side effect is one line on standard output when a property-info value
// cannot be found or decoded.
#pragma once

#include <cstdint>
#include <string>

#include "messaging/PropertyInfo.h"

namespace zyl {
class Message;
}

namespace zyl::vantrel {

// Flags of DumpMessage: how the outermost what code is shown. Bit 0 wins over bit 1; with
// neither, the code is shown as hexadecimal and its four characters.
constexpr uint32_t kDumpWhatAsSpecifier = 1;
constexpr uint32_t kDumpWhatAsCommand = 2;

// The display name of a command or reply code ("ZYL_GET_PROPERTY"), or the fallback text
// "%#010lx ('ABCD')" for any other value.
std::string GetCommandName(uint32_t code);

// The display name of a specifier kind 1..7 ("ZYL_INDEX_SPECIFIER"), or the same fallback text.
std::string GetSpecName(uint32_t kind);

// The fallback text of the two functions above: the value as "%#010lx", then " ('", the four
// bytes most significant first up to the first zero byte, then "')".
std::string CodeText(uint32_t code);

// Renders a whole message: "message what = ... {", one line per field at depth + 1 tabs, and
// the closing brace at depth tabs. The first line carries no indentation and the text never
// ends with a newline. A negative depth counts as 0 for the tabs.
std::string DumpMessage(const zyl::Message& msg, uint32_t flags, int32_t depth);

// Renders value `index` of the field `name` of type `type`: a quoted text, an integer with
// "L" (or the C library's error text in a field named "error"), a nested dump, a
// property-info dump, or "data ('TYPE')" for any other type. Nested messages inherit `flags`,
// with bit 0 added in a field named "specifiers".
std::string DumpMessageField(const zyl::Message& msg, const char* name, uint32_t type,
                             int32_t index, uint32_t flags, int32_t depth);

// Renders a property info as the "prop_info = { ... }" block: its property entries with
// their commands and specifier kinds by display name, then its value entries.
std::string DumpPropInfo(const zyl::PropertyInfo& info, int32_t depth);

}  // namespace zyl::vantrel
