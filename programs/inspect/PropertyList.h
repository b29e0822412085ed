// The properties pane's content: every property the selected object's 'SUIT' answer lists,
// with the commands and specifier kinds it takes, its description, and its current value
// rendered in full; and the typed value a set sends.
//
// Threading: any thread; free of shared state. FetchValues makes synchronous requests and
// runs on a worker thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

#include "MessageBuilder.h"
#include "messaging/Codes.h"

namespace zyl {
class Message;
}

namespace zyl::vantrel {

struct PropertyRow {
    std::string suite;
    std::string name;
    std::string usage;
    std::vector<uint32_t> commands;
    std::vector<uint32_t> kinds;
    std::vector<zyl::type_code> types;
    bool gettable = false;         // PGET with the direct specifier: its value is read
    bool settable = false;         // PSET direct: edited in place
    bool countable = false;        // PCNT direct: its count is read
    bool action = false;           // PEXE direct: a button runs it
    std::string value;             // the value's text, or the count, or the refusal
    zyl::type_code valueType = 0;  // the type the value came in (0: none came)
    bool refused = false;          // the value's request was refused or failed
    std::string editText;          // the value as the editor shows it: AddTypedValue's form
};

// The rows of a 'SUIT' reply, suite by suite, each property once (the first suite that
// lists it, the most derived, wins; its commands are merged with later mentions).
std::vector<PropertyRow> PropertiesFromSuites(const zyl::Message& suites);

// Reads every value: PGET for each gettable row, PCNT for each countable one that is not
// gettable, all aimed at the object of `rows` in `pid`. A refusal is shown as the value.
void FetchValues(pid_t pid, const std::vector<SpecifierRow>& rows, int64_t timeoutUs,
                 std::vector<PropertyRow>* properties);

// The text of every value of field `name` in full: a string in quotes, a number, true or
// false, a rectangle "(l, t, r, b) w×h", a messenger "messenger pid P token T", a message as
// its readable form on one line, other data as its size and type; several values in brackets.
std::string FieldText(const zyl::Message& msg, const char* name);
// The value of a reply: its "result" in full, or, for an 'MNOT', the refusal's text.
std::string ReplyValueText(const zyl::Message& reply, zyl::type_code* type, bool* refused);

// The first value of a reply's "result" in the form AddTypedValue reads: a string as it is,
// a rectangle "l, t, r, b"; "" for other types.
std::string EditText(const zyl::Message& reply);

// The names of commands and kinds for the table: "get set count", "direct index name".
std::string CommandWords(const std::vector<uint32_t>& commands);
std::string KindWords(const std::vector<uint32_t>& kinds);

// Adds `text` read as `type` to the "data" field of `msg`: 'CSTR' as it is, 'LONG' a decimal,
// 'BOOL' true or false, 'RECT' four numbers ("10, 20, 110, 40"). False with a one-line reason
// when the text is not a value of that type or the type cannot be written.
bool AddTypedValue(zyl::Message* msg, zyl::type_code type, const std::string& text,
                   std::string* error);
// The type a property's value is set with: its first listed type, else the type its value
// came in, else 'CSTR'.
zyl::type_code SetType(const PropertyRow& row);

}  // namespace zyl::vantrel
