// The scripting protocol's fixed numbers and names, and the platform's status codes.
// Every value here travels between processes and must not change.
#pragma once

#include <cstdint>

namespace zyl {

using status_t = int32_t;
using type_code = uint32_t;

// Builds a four-character code with the first character in the most significant byte.
constexpr uint32_t FourCC(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// Status codes. 0 is success; every failure is a negative 32-bit value.
constexpr status_t kOk = 0;
constexpr status_t kErrNoMemory = int32_t(0x80000000u);
constexpr status_t kErrIo = int32_t(0x80000001u);
constexpr status_t kErrNotAllowed = int32_t(0x80000002u);  // permission or ownership check failed
constexpr status_t kErrBadIndex = int32_t(0x80000003u);
constexpr status_t kErrBadType = int32_t(0x80000004u);
constexpr status_t kErrBadValue = int32_t(0x80000005u);  // also what the text parsers return
constexpr status_t kErrNameNotFound = int32_t(0x80000006u);
constexpr status_t kErrTimedOut = int32_t(0x80000007u);
constexpr status_t kErrWouldBlock = int32_t(0x80000008u);
constexpr status_t kErrBadData = int32_t(0x80000009u);   // malformed flattened bytes
constexpr status_t kErrTooLarge = int32_t(0x8000000au);  // frame or nesting over its limit
constexpr status_t kErrNoInit = int32_t(0x8000000bu);    // object not set up (empty messenger)
constexpr status_t kErrGone = int32_t(0x8000000cu);      // the peer process or handler has gone
constexpr status_t kErrRefused = int32_t(0x8000000du);   // the peer refused the connection
constexpr status_t kErrWouldDeadlock =
    int32_t(0x8000000eu);                                  // the sender itself would have to answer
constexpr status_t kErrBadHandler = int32_t(0x8000000fu);  // no such handler in the target
constexpr status_t kErrBadScriptSyntax = int32_t(0x80000010u);  // request not understood
constexpr status_t kErrNoDisplay = int32_t(0x80000011u);

// The text of a status: a short English text for each of the platform's codes above ("Timed
// out", "Bad index"), the C library's text for anything else (an errno value, 0, an unknown
// code: "Permission denied", "Success", "Unknown error -1"). Safe in any thread. The text is
// static, except for a value the C library does not know, whose text lives in a buffer of
// the calling thread until that thread's next call.
const char* StatusText(status_t status);

// Command codes of scripting requests.
constexpr uint32_t kGetProperty = FourCC("PGET");
constexpr uint32_t kSetProperty = FourCC("PSET");
constexpr uint32_t kCreateProperty = FourCC("PCRT");
constexpr uint32_t kDeleteProperty = FourCC("PDEL");
constexpr uint32_t kCountProperties = FourCC("PCNT");
constexpr uint32_t kExecuteProperty = FourCC("PEXE");
constexpr uint32_t kGetSupportedSuites = FourCC("SUIT");

// Reply codes.
constexpr uint32_t kReply = FourCC("RPLY");
constexpr uint32_t kNoReply = FourCC("NONE");
constexpr uint32_t kMessageNotUnderstood = FourCC("MNOT");

// Specifier kinds: the what code of a specifier record.
constexpr uint32_t kDirectSpecifier = 1;
constexpr uint32_t kIndexSpecifier = 2;
constexpr uint32_t kReverseIndexSpecifier = 3;
constexpr uint32_t kRangeSpecifier = 4;
constexpr uint32_t kReverseRangeSpecifier = 5;
constexpr uint32_t kNameSpecifier = 6;
constexpr uint32_t kIdSpecifier = 7;

// Field type codes.
constexpr type_code kStringType = FourCC("CSTR");
constexpr type_code kInt32Type = FourCC("LONG");
constexpr type_code kMessageType = FourCC("MSGG");
constexpr type_code kPropertyInfoType = FourCC("SCTD");
constexpr type_code kAnyType = FourCC("ANYT");  // wildcard for counting and listing fields
constexpr type_code kBoolType = FourCC("BOOL");
constexpr type_code kRectType = FourCC("RECT");
constexpr type_code kMessengerType = FourCC("MNGR");

// The system's own what codes.
constexpr uint32_t kInvokeMsg = FourCC("invk");
constexpr uint32_t kAddSpecMsg = FourCC("addm");
constexpr uint32_t kRemoveSpecMsg = FourCC("remm");
constexpr uint32_t kSendMsg = FourCC("send");
constexpr uint32_t kQuitRequested = FourCC("_QRQ");

// Field names of the protocol.
inline constexpr const char* kResultField = "result";
inline constexpr const char* kErrorField = "error";
inline constexpr const char* kMessageField = "message";  // human-readable reason in 'MNOT' replies
inline constexpr const char* kSpecifiersField = "specifiers";
inline constexpr const char* kPropertyField = "property";
inline constexpr const char* kIndexField = "index";
inline constexpr const char* kRangeField = "range";
inline constexpr const char* kIdField = "id";
inline constexpr const char* kNameField = "name";      // the text of a name specifier
inline constexpr const char* kDataField = "data";      // a new value in 'PSET' and 'PCRT' requests
inline constexpr const char* kSuitesField = "suites";  // suite names in a 'SUIT' reply
inline constexpr const char* kInfoField = "info";  // beside them, each suite's 'SCTD' description
inline constexpr const char* kMessengerField = "messenger";

}  // namespace zyl
