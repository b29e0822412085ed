// The value texts of specifier rows, the building of a scripting message from rows, and the
// transcript of one exchange. Shared by the Send window and by the command-line client, so
// that both accept the same texts, build the same messages and show the same text.
//
// The parsers read the text as the C library's formatted input would with the formats
// "%ld%1s", "%ld - %ld%1s" and "0x%lx%1s" / "0X%lx%1s" / "0%lo%1s" / "%lu%1s": blanks before
// and after the number are skipped, a sign is allowed, any other character after the number
// makes the text invalid. Unlike that function they never overflow: a number that does not
// fit its 32-bit destination is invalid. Each returns zyl::kOk, or zyl::kErrBadValue with the
// out-parameters untouched. All functions here are free of shared state (any thread).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "messaging/Message.h"

// Both time-outs, delivery and reply, of every synchronous request the tool sends (the crawl,
// the resolution of an entry, a Send): an object that answers nothing costs two seconds.
inline constexpr int64_t kRequestTimeoutUs = 1000000;

// One signed decimal number: "12", " -7 ", "+3".
zyl::status_t ParseInt32Text(const char* text, int32_t* value);

// Two signed decimal numbers with a minus sign between them, blanks around it optional:
// "3-7", "3 - 7", "-2 - -1". The first is the index, the second the range.
zyl::status_t ParseInt32RangeText(const char* text, int32_t* index, int32_t* range);

// One unsigned number, its base chosen by the first characters before any blank is skipped:
// "0x" or "0X" hexadecimal, another leading "0" octal, anything else decimal. A lone "0"
// (blanks may follow) is 0. A number with a minus sign is invalid unless it is zero.
zyl::status_t ParseUint32Text(const char* text, uint32_t* value);

// What a row's value text gave, read as the row's kind asks.
struct RowValue {
    int32_t index = 0;       // kinds 2 and 3; the first number of kinds 4 and 5
    int32_t range = 0;       // the second number of kinds 4 and 5
    uint32_t id = 0;         // kind 7
    const char* name = "";   // kind 6: the text itself
};

// Adds the specifier of one row whose value has been read, for kind 1..7: direct, index and
// name through the message's own specifier calls; reverse index, range, reverse range and ID
// as prepared records ("property", then "index", "range" or "id"). Direct ignores the value.
// Any other kind adds nothing and returns kErrBadValue.
zyl::status_t AddSpecifierFor(zyl::Message* msg, uint32_t kind, const char* property,
                              const RowValue& value);

// Prints the line for a value text that the parser of `kind` rejected,
// "can't build msg: TEXT is not a valid index|range|ID specifier!\n", on standard output and
// returns kErrBadValue.
zyl::status_t ReportBadRowValue(uint32_t kind, const char* text);

// Reads `value` as `kind` asks (ParseInt32Text, ParseInt32RangeText, ParseUint32Text, or as
// it is) and adds the row's specifier with AddSpecifierFor. When the value text does not
// parse, prints the kind's line with ReportBadRowValue, adds nothing and returns
// kErrBadValue. Any other kind adds nothing and returns kErrBadValue without a line.
zyl::status_t AddRowSpecifier(zyl::Message* msg, uint32_t kind, const std::string& property,
                              const std::string& value);

// One specifier row as the user gave it.
struct SpecifierRow {
    std::string property;
    uint32_t kind = 1;
    std::string value;
};

// Sets msg->what to `command` and adds the rows' specifiers from the last row (the bottom
// one) to the first, so that the first row's specifier is on top of the stack and is
// resolved first. Stops at the first row that cannot be added (its line printed), keeping
// what was added before it.
void BuildScriptingMessage(zyl::Message* msg, uint32_t command,
                           const std::vector<SpecifierRow>& rows);

// The two parts of the transcript of one exchange: "Message sent: \n", the dump of `sent`
// with flags 2 and depth 0 and "\n\n"; "Reply received: \n", the dump of `reply` likewise
// and "\n\n".
std::string SentPart(const zyl::Message& sent);
std::string ReplyPart(const zyl::Message& reply);

// The sent part, then, when `reply` is not null, the reply part.
std::string TranscriptText(const zyl::Message& sent, const zyl::Message* reply);
