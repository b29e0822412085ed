#include "InspectArguments.h"

#include <cstdlib>

#include "SendArguments.h"

zyl::status_t ParseInspectArguments(const std::vector<std::string>& args, InspectArguments* out,
                                    std::string* error)
{
    InspectArguments parsed;
    std::string pid;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            parsed.help = true;
            *out = parsed;
            return zyl::kOk;
        }
        if (arg == "--version") {
            parsed.version = true;
            *out = parsed;
            return zyl::kOk;
        }
        std::string rowText;
        if (arg == "--at") {
            if (i + 1 >= args.size()) {
                *error = "--at needs a row";
                return zyl::kErrBadValue;
            }
            rowText = args[++i];
        } else if (arg.rfind("--at=", 0) == 0) {
            rowText = arg.substr(5);
        } else if (!arg.empty() && arg[0] == '-') {
            *error = "unknown option: " + arg;
            return zyl::kErrBadValue;
        } else {
            if (!pid.empty()) {
                *error = "one PID at most";
                return zyl::kErrBadValue;
            }
            pid = arg;
            continue;
        }
        SpecifierRow row;
        if (!ParseRow(rowText, &row, error))
            return zyl::kErrBadValue;
        parsed.start.rows.push_back(row);
    }
    if (!pid.empty()) {
        if (pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos ||
            std::atoi(pid.c_str()) <= 0) {
            *error = "not a process id: " + pid;
            return zyl::kErrBadValue;
        }
        parsed.start.pid = std::atoi(pid.c_str());
    } else if (!parsed.start.rows.empty()) {
        *error = "--at needs a PID";
        return zyl::kErrBadValue;
    }
    *out = parsed;
    return zyl::kOk;
}

const char* InspectUsage()
{
    return "usage: vantrel-inspect [--at ROW]... [PID]\n"
           "       vantrel-inspect --help | -h | --version\n"
           "Opens the Inspector: every running application's objects to any depth, their\n"
           "properties, and a composer. With PID (and --at rows, outermost first, as in\n"
           "vantrel-send), that object is selected at start.\n";
}
