// The texts of 'MNOT' replies: the "message" field that says, in plain words, why a request
// was not understood. Private to the platform's libraries (messaging and interface).
#pragma once

#include <cstdint>
#include <string>

namespace zyl {
class Handler;
class Message;
}  // namespace zyl

namespace zyl::internal {

// How the texts name a handler: its Describe(); "no handler" for null (here and below).
std::string DescribeHandler(const Handler* handler);
// What Handler::Describe gives unless overridden: "the application \"Name\"", "the window
// \"Main\"", "the looper \"x\"", "the handler \"x\"".
std::string DefaultDescription(const Handler* handler);
// A four-character code as text: 'PGET' (bytes outside printable ASCII as '.').
std::string CodeText(uint32_t code);
// The name of a specifier kind: "direct", "index", "reverse index", ... or "kind 9".
std::string SpecifierKindText(int32_t kind);

// One specifier record as text: its kind, its property and what it picks:
// direct "Name", index "Window" = 0, reverse index "Item" = 1, name "View" = "Box",
// range "Item" = 2, range 3, ID "Item" = 7.
std::string SpecifierText(const Message& record);
// index "Bogus" = 99 was not resolved: the application "x" answers index "Note" = 0 and
// takes no specifier below it
std::string LeftOverText(const std::string& answerer, const Message& answered,
                         const Message& leftOver);

// property "Foo" is not supported by the window "Main"
std::string UnsupportedPropertyText(const Handler* handler, const char* property, int32_t kind);
// the index specifier is not supported for property "Name" of the application "x"
std::string UnsupportedKindText(const Handler* handler, const char* property, int32_t kind);
// command 'PSET' is not supported for property "Name" of the application "x"
std::string UnsupportedCommandText(const Handler* handler, uint32_t command, const char* property,
                                   int32_t kind);
// message 'abcd' is not understood by the handler "x"
std::string NotUnderstoodText(const Handler* handler, uint32_t what);

}  // namespace zyl::internal
