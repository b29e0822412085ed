/*
 * Reads the command line in one pass over the words, followed by a check of the TARGET. Options go
 * into a local result, while the TARGET's text is held apart until the last word is read, because
 * only then is it known whether the --at rows have an object to start from. The caller's struct is
 * written only on the paths that return kOk, so a failed parse leaves it as it was.
 */
#include "InspectArguments.h"

#include <cstdlib>

#include "SendArguments.h"

namespace zyl::vantrel {

zyl::status_t ParseInspectArguments(const std::vector<std::string>& args, InspectArguments* out,
                                    std::string* error)
{
    InspectArguments parsed;
    std::string pid;
    // The one positional argument; false, with `error` set, for a second or an empty one.
    const auto takeTarget = [&pid, error](const std::string& arg) {
        if (!pid.empty()) {
            *error = "one TARGET at most";
            return false;
        }
        // Stored before the check because an empty `pid` also stands for "no TARGET given": an
        // empty word let through here would simply be forgotten.
        pid = arg;
        if (pid.empty()) {
            *error = "an empty TARGET";
            return false;
        }
        return true;
    };
    bool positionalOnly = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Only the first -- separates: after it, another -- or a word such as -x is taken as the
        // TARGET.
        if (!positionalOnly && arg == "--") {
            positionalOnly = true;
            continue;
        }
        if (positionalOnly) {
            if (!takeTarget(arg))
                return zyl::kErrBadValue;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            // Returns at once, so the words after it are not checked.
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
        if (arg == "--load-all") {
            parsed.start.loadAll = true;
            continue;
        }
        if (arg == "--at") {
            if (i + 1 >= args.size()) {
                *error = "--at needs a row";
                return zyl::kErrBadValue;
            }
            // Takes the next word whatever it looks like, and moves the loop past it.
            rowText = args[++i];
        } else if (arg.rfind("--at=", 0) == 0) {
            rowText = arg.substr(5);
        } else if (!arg.empty() && arg[0] == '-') {
            *error = "unknown option: " + arg;
            return zyl::kErrBadValue;
        } else {
            if (!takeTarget(arg))
                return zyl::kErrBadValue;
            continue;
        }
        SpecifierRow row;
        if (!ParseRow(rowText, &row, error))
            return zyl::kErrBadValue;
        parsed.start.rows.push_back(row);
    }
    if (!pid.empty()) {
        // Digits name a process, anything else an application by its name.
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            parsed.appName = pid;
        } else if (pid.size() > 9 || std::atoi(pid.c_str()) <= 0) {
            *error = "not a process id: " + pid;
            return zyl::kErrBadValue;
        } else {
            parsed.start.pid = std::atoi(pid.c_str());
        }
    } else if (!parsed.start.rows.empty()) {
        *error = "--at needs a TARGET";
        return zyl::kErrBadValue;
    }
    *out = parsed;
    return zyl::kOk;
}

const char* InspectUsage()
{
    return "usage: vantrel-inspect [--load-all] [--at ROW]... [--] [TARGET]\n"
           "       vantrel-inspect --help | -h | --version\n"
           "Opens the Inspector: every running application's objects to any depth, their\n"
           "properties, and a composer. With TARGET (a process id, or an application's name)\n"
           "and --at rows (outermost first, as in vantrel-send), that object is selected at\n"
           "start. --load-all loads every application's whole tree at once, as F3 does.\n";
}

}  // namespace zyl::vantrel
