// The building of a scripting message from specifier rows, as the Send window builds it: the
// command code, then one specifier per row from the bottom row up. Shared by the Send window
// and by the command-line client, so that both build the same messages from the same rows.
// Every function here is free of shared state (any thread); the only side effect is the
// line on standard output for a value text that does not parse.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "messaging/Codes.h"

namespace zyl {
class Message;
}

namespace zyl::vantrel {

// What a row's value text gave, read as the row's kind asks.
struct RowValue {
    int32_t index = 0;      // kinds 2 and 3; the first number of kinds 4 and 5
    int32_t range = 0;      // the second number of kinds 4 and 5
    uint32_t id = 0;        // kind 7
    const char* name = "";  // kind 6: the text itself
};

// Adds the specifier of one row whose value has been read, for kind 1..7: direct, index and
// name through the message's own specifier calls; reverse index, range, reverse range and ID
// as prepared records ("property", then "index", "range" or "id"). Direct ignores the value.
// Any other kind adds nothing and returns kErrBadValue.
zyl::status_t AddSpecifierFor(zyl::Message* msg, uint32_t kind, const char* property,
                              const RowValue& value);

// The line for a value text that the parser of `kind` rejected:
// "can't build msg: TEXT is not a valid index|range|ID specifier!\n".
std::string BadRowValueLine(uint32_t kind, const char* text);

// Prints that line on standard output and returns kErrBadValue.
zyl::status_t ReportBadRowValue(uint32_t kind, const char* text);

// Reads `value` as `kind` asks (ParseInt32Text, ParseInt32RangeText, ParseUint32Text, or as
// it is) and adds the row's specifier with AddSpecifierFor. When the value text does not
// parse, prints the kind's line with ReportBadRowValue (or, when `badRowLine` is given,
// stores it there instead of printing it), adds nothing and returns kErrBadValue. Any other
// kind adds nothing and returns kErrBadValue without a line.
zyl::status_t AddRowSpecifier(zyl::Message* msg, uint32_t kind, const std::string& property,
                              const std::string& value, std::string* badRowLine = nullptr);

// One specifier row as the user gave it.
struct SpecifierRow {
    std::string property;
    uint32_t kind = 1;
    std::string value;
};

// Sets msg->what to `command` and adds the rows' specifiers from the last row (the bottom
// one) to the first, so that the first row's specifier is on top of the stack and is
// resolved first. Stops at the first row that cannot be added (its line printed, or stored
// in `badRowLine` when given) and returns its status: the message then lacks that row and
// every row above it, so it must not be sent, since it would reach another object.
zyl::status_t BuildScriptingMessage(zyl::Message* msg, uint32_t command,
                                    const std::vector<SpecifierRow>& rows,
                                    std::string* badRowLine = nullptr);

// The one line a transcript shows for a message that was not sent because of a bad row,
// from that row's line: "Message not sent: 12x is not a valid index specifier!\n".
std::string NotSentLine(const std::string& badRowLine);

}  // namespace zyl::vantrel
