// The command line of vantrel-inspect: `[--at ROW]... [--] [TARGET]`, `--help`, `--version`.
// Parsing has no side effects, so it is tested on its own.
#pragma once

#include <string>
#include <vector>

#include "InspectorWindow.h"
#include "messaging/Codes.h"

namespace zyl::vantrel {

struct InspectArguments {
    bool help = false;
    bool version = false;
    InspectStart start;
    std::string appName;  // TARGET given by name: looked up before the window opens
};

// kOk, or kErrBadValue with a one-line reason in *error (a process id out of range, --at
// without a TARGET, a bad row, an unknown option, two TARGETs).
zyl::status_t ParseInspectArguments(const std::vector<std::string>& args, InspectArguments* out,
                                    std::string* error);
const char* InspectUsage();

}  // namespace zyl::vantrel
