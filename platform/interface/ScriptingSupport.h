// Private helpers of the toolkit's scripting suites (the tables of ScriptSuite.h): replying,
// reading a new value, picking an element. Not installed for users of the toolkit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "messaging/Message.h"

namespace zyl::scripting {

// Replies with a 'RPLY' whose "result" holds the value (nothing if nobody waits).
void ReplyResult(Message* msg, const std::string& value);
void ReplyResult(Message* msg, int32_t value);
void ReplyResult(Message* msg, bool value);
void ReplyResult(Message* msg, const Rect& value);
// A 'RPLY' with "error" = kOk: a 'PSET' done.
void ReplyDone(Message* msg);
// A 'MNOT' with "error" = `error` and "message" = `text`.
void ReplyError(Message* msg, status_t error, const std::string& text);

// Reads the new value of a 'PSET' of `property` from "data". Without one of that type it
// replies kErrBadValue, e.g. "setting \"Label\" needs a string in \"data\"", and returns false.
bool GetNewValue(Message* msg, const std::string& property, std::string* value);
bool GetNewValue(Message* msg, const std::string& property, int32_t* value);
bool GetNewValue(Message* msg, const std::string& property, bool* value);

// The usual 'PSET' answer: reads the new value as GetNewValue does, gives it to `set` and
// replies done.
template <class T, class Set>
void SetFrom(Message* msg, const std::string& property, Set&& set)
{
    T value{};
    if (GetNewValue(msg, property, &value)) {
        set(value);
        ReplyDone(msg);
    }
}

// Picks one of `count` elements by an index, reverse index or name specifier (a reverse
// index counts from the end: 0 is the last). Returns the index, or -1 with *error set
// (kErrBadIndex, kErrNameNotFound, kErrBadScriptSyntax for another kind or a missing field)
// and *why saying what was wrong, e.g. "view index 9 is out of range (2 views)"; `noun` names
// the elements ("view", "item").
int32_t PickElement(const Message& specifier, int32_t form, int32_t count,
                    const std::function<std::string(int32_t)>& nameAt, const char* noun,
                    status_t* error, std::string* why);
// PickElement for a request: when nothing is picked it replies the error, with the reason
// followed by " in " and `where` (e.g. "the view \"Box\""), and returns -1.
int32_t PickOrReply(Message* msg, const Message& specifier, int32_t form, int32_t count,
                    const std::function<std::string(int32_t)>& nameAt, const char* noun,
                    const std::string& where);

}  // namespace zyl::scripting
