// The command line of vantrel-send: options, the target, the command and the specifier rows.
// Parsing has no side effects, so it is tested on its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

#include "DataValue.h"
#include "MessageBuilder.h"
#include "RequestTimeout.h"
#include "messaging/Codes.h"

namespace zyl::vantrel {

// Both time-outs of the Send window by default: 1,000,000 microseconds each.
constexpr int64_t kDefaultTimeoutUs = kRequestTimeoutUs;

struct SendArguments {
    bool help = false;
    bool version = false;
    bool raw = false;
    bool json = false;
    bool tree = false;
    int64_t timeoutUs = kDefaultTimeoutUs;
    // False only for --tree without a TARGET (every application then).
    bool hasTarget = false;
    // A target given as digits is a process id; anything else names an application.
    pid_t pid = 0;
    std::string appName;
    uint32_t command = zyl::kGetProperty;
    std::vector<SpecifierRow> rows;  // top to bottom, as given
    // --at rows, top to bottom: the object whose messenger the message is sent through.
    std::vector<SpecifierRow> at;
    // --data values in order, all of one type: the request's "data" field.
    std::vector<DataValue> data;
};

// Parses argv[1..]. Options may stand anywhere before "--"; everything after it is
// positional. They are read from left to right, and the first --help, -h or --version ends
// the reading: what follows it is not looked at (so `--help --bogus` prints the help, and
// `--bogus --help` is a usage error). Returns kOk, or kErrBadValue with a one-line reason in
// *error.
zyl::status_t ParseSendArguments(const std::vector<std::string>& args, SendArguments* out,
                                 std::string* error);

// A command: a display name ("ZYL_GET_PROPERTY"), a code in single quotes ("'PGET'"), or one
// of the words get, set, create, delete, count, execute, suites.
bool ParseCommand(const std::string& text, uint32_t* command);

// A specifier kind: direct, index, name, rindex, range, rrange, id, or a display name.
bool ParseKind(const std::string& text, uint32_t* kind);

// PROPERTY, PROPERTY:KIND or PROPERTY:KIND:VALUE, split at the first two colons only; a row
// without a kind is direct. The value is not checked here (the building reports it).
bool ParseRow(const std::string& text, SpecifierRow* row, std::string* error);

// The text of --help.
const char* SendUsage();

}  // namespace zyl::vantrel
