// Private helpers of the toolkit's scripting suites: reading the current specifier, replying,
// describing a suite. Not installed for users of the toolkit.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "messaging/Message.h"
#include "messaging/PropertyInfo.h"

namespace zyl::scripting {

// The current specifier of a scripting request.
struct Request {
    int32_t index = -1;  // position in "specifiers"
    Message specifier;
    int32_t form = 0;  // the specifier kind
    std::string property;
};

// False for a message without a current specifier (a 'SUIT' or a plain message).
bool GetRequest(const Message* msg, Request* request);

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

// One property entry of a suite.
PropertyEntry Property(const char* name, std::initializer_list<uint32_t> commands,
                       std::initializer_list<uint32_t> specifiers, const char* usage,
                       std::initializer_list<type_code> types = {});

// True for the kinds that pick one element: index, reverse index and name.
bool IsElementKind(int32_t form);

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
