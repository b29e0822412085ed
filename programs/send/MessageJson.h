// A message as JSON, for vantrel-send --json: its what code and its fields in order, each
// with its name, its type code and its values. Nested messages nest; rectangles are arrays of
// four numbers; messengers objects; any type the platform carries as raw bytes (property info
// included) a string of hexadecimal digits. Codes are given as numbers, beside the text the
// transcript shows for them. Every text is well-formed UTF-8: a byte that is not part of a
// well-formed sequence is written as the four characters \xHH. Free of shared state.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "messaging/Codes.h"

namespace zyl {
class Message;
}

namespace zyl::vantrel {

using Json = nlohmann::ordered_json;

// `msg` as {"what": CODE, "what_text": TEXT, "fields": [...]}. `flags` says how TEXT shows the
// what code, as for the dump: kDumpWhatAsCommand for a request or reply, kDumpWhatAsSpecifier
// for a specifier record, 0 for the hexadecimal form. Records in a field named "specifiers"
// show their kinds.
Json MessageToJson(const zyl::Message& msg, uint32_t flags);

// One exchange: {"sent": ..., "reply": ...}, the reply null when none came.
Json ExchangeToJson(const zyl::Message& sent, const zyl::Message* reply);

// The document as text, indented by two spaces, with a line end. With `asciiOnly` every
// character outside printable ASCII is written as a \u escape, so that the text is safe to
// show on a terminal and still the same JSON.
std::string JsonText(const Json& document, bool asciiOnly);

}  // namespace zyl::vantrel
