// The command line of vantrel-inspect: `[--at ROW]... [PID]`, `--help`, `--version`.
// Parsing has no side effects, so it is tested on its own.
#pragma once

#include <string>
#include <vector>

#include "InspectorWindow.h"
#include "messaging/Codes.h"

struct InspectArguments {
    bool help = false;
    bool version = false;
    InspectStart start;
};

// kOk, or kErrBadValue with a one-line reason in *error (a PID that is not digits, --at without
// a PID, a bad row, an unknown option).
zyl::status_t ParseInspectArguments(const std::vector<std::string>& args, InspectArguments* out,
                                    std::string* error);
const char* InspectUsage();
