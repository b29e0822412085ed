// Numbers between the accessibility bus (doubles) and the protocol (int32 and text): a whole
// number travels as 'LONG', any other as decimal text, and a new value may come as either.
#pragma once

#include "messaging/Message.h"

namespace zyl::atspi {

// Adds `value` to `field` of `msg`: 'LONG' when it is a whole number that fits, else 'CSTR'
// holding it in decimal ("%.17g", so it reads back the same).
void AddNumber(Message* msg, const char* field, double value);

// Reads a number from `field` of `msg`: an int32, or text holding one finite decimal number
// (blanks around it allowed, nothing else). False, leaving *value alone, for anything else.
bool ReadNumber(const Message& msg, const char* field, double* value);

}  // namespace zyl::atspi
