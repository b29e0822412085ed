/*
 * Turns the argument list into a SendArguments in two passes. The first reads options from left to
 * right and sets the other words aside; the second checks which options go together and reads
 * those words as target, command and rows, or as at most a target for --tree. Results gather in a
 * local value that is moved to the caller only on success, so a refused command line leaves the
 * caller's structure as it was. The word tables and small parsers below each settle one kind of
 * word.
 */
#include "SendArguments.h"

#include <climits>
#include <cstring>

#include "PropDump.h"

namespace zyl::vantrel {

namespace {

// One row of a lookup table: the word as typed and the code it stands for.
struct Word {
    const char* text;
    uint32_t code;
};

// The short words, tried before the display names. The comparison is exact, so "Get" is not "get".
constexpr Word kCommandWords[] = {
    {"get", zyl::kGetProperty},           {"set", zyl::kSetProperty},
    {"create", zyl::kCreateProperty},     {"delete", zyl::kDeleteProperty},
    {"count", zyl::kCountProperties},     {"execute", zyl::kExecuteProperty},
    {"suites", zyl::kGetSupportedSuites},
};

// Every code that has a display name, so that each name can be given as a command.
constexpr uint32_t kNamedCommands[] = {
    zyl::kGetProperty,          zyl::kSetProperty,     zyl::kCreateProperty,
    zyl::kDeleteProperty,       zyl::kCountProperties, zyl::kExecuteProperty,
    zyl::kGetSupportedSuites,   zyl::kReply,           zyl::kNoReply,
    zyl::kMessageNotUnderstood,
};

// The short words for specifier kinds, matched exactly and ahead of the display names.
constexpr Word kKindWords[] = {
    {"direct", zyl::kDirectSpecifier}, {"index", zyl::kIndexSpecifier},
    {"name", zyl::kNameSpecifier},     {"rindex", zyl::kReverseIndexSpecifier},
    {"range", zyl::kRangeSpecifier},   {"rrange", zyl::kReverseRangeSpecifier},
    {"id", zyl::kIdSpecifier},
};

// Digits only, no sign, no blanks; false when empty or past `max`.
bool ParseDigits(const std::string& text, int64_t max, int64_t* value)
{
    if (text.empty())
        return false;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        int digit = c - '0';
        // Checked before the multiplication, so that v never passes max or overflows. With max
        // 2147483647 and v 214748364, a digit 7 gives the limit 214748364 and is taken; a digit 8
        // gives 214748363 and is refused.
        if (v > (max - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

// Tells a process id from an application name by form alone, without a range check. A number that
// is too large is therefore reported as a bad process id and not looked up as a name.
bool AllDigits(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

}  // namespace

// Tries the short words, then the display names, then a quoted code. *command is written only on a
// match.
bool ParseCommand(const std::string& text, uint32_t* command)
{
    for (const Word& w : kCommandWords) {
        if (text == w.text) {
            *command = w.code;
            return true;
        }
    }
    for (uint32_t code : kNamedCommands) {
        if (text == GetCommandName(code)) {
            *command = code;
            return true;
        }
    }
    // Six characters are two quotes around exactly four bytes. 'PGET' gives 0x50474554, the first
    // character in the top byte.
    if (text.size() == 6 && text.front() == '\'' && text.back() == '\'') {
        uint32_t code = 0;
        for (size_t i = 1; i <= 4; ++i) {
            if (text[i] == '\0')
                return false;
            // The cast to an unsigned byte keeps a character above 0x7f from spreading its sign
            // over the bytes already gathered.
            code = (code << 8) | uint8_t(text[i]);
        }
        *command = code;
        return true;
    }
    return false;
}

bool ParseKind(const std::string& text, uint32_t* kind)
{
    for (const Word& w : kKindWords) {
        if (text == w.text) {
            *kind = w.code;
            return true;
        }
    }
    // Walks the kinds by number, so it relies on direct having the lowest code and id the highest.
    // A kind added outside that range would not be found by its display name.
    for (uint32_t k = zyl::kDirectSpecifier; k <= zyl::kIdSpecifier; ++k) {
        if (text == GetSpecName(k)) {
            *kind = k;
            return true;
        }
    }
    return false;
}

// The row is built in a local value, so *row is untouched when the kind is unknown.
bool ParseRow(const std::string& text, SpecifierRow* row, std::string* error)
{
    SpecifierRow r;
    size_t first = text.find(':');
    if (first == std::string::npos) {
        r.property = text;
        r.kind = zyl::kDirectSpecifier;
        *row = std::move(r);
        return true;
    }
    r.property = text.substr(0, first);
    size_t second = text.find(':', first + 1);
    // For "Window:index:0" the colons stand at 6 and 12, so the kind is the 5 characters from 7,
    // "index". Without a second colon the kind runs to the end of the text.
    std::string kind = text.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                          : second - first - 1);
    // Everything after the second colon belongs to the value, further colons included:
    // "View:name:a:b" has the value "a:b".
    if (second != std::string::npos)
        r.value = text.substr(second + 1);
    if (!ParseKind(kind, &r.kind)) {
        *error = "unknown specifier kind \"" + kind + "\" in row \"" + text + "\"";
        return false;
    }
    *row = std::move(r);
    return true;
}

namespace {

// The value of an option that takes one: "--name VALUE" or "--name=VALUE". False when `arg`
// is not that option; *missing set when the value is not there.
bool OptionValue(const std::vector<std::string>& args, size_t* i, const char* name,
                 std::string* value, bool* missing)
{
    const std::string& arg = args[*i];
    const size_t length = std::strlen(name);
    if (arg == name) {
        // Still true, because the option was recognised. The caller must look at missing before it
        // uses the value.
        if (*i + 1 == args.size()) {
            *missing = true;
            return true;
        }
        *value = args[++*i];
        // Moves the caller's index onto the value, so that its loop steps past both words. The
        // next word is taken whatever it looks like: in "--timeout --raw" the value is "--raw",
        // which then fails as a number.
        return true;
    }
    // The "=" must follow the name directly, so a longer option that merely starts with the name
    // does not match. "--timeout=" gives an empty value, not a missing one. The size test comes
    // first and keeps arg[length] inside the text.
    if (arg.size() > length && arg.compare(0, length, name) == 0 && arg[length] == '=') {
        *value = arg.substr(length + 1);
        return true;
    }
    return false;
}

// Sets either the pid or the application name, never both, and marks the target as given. *a is
// unchanged on failure.
bool ParseTarget(const std::string& target, SendArguments* a, std::string* error)
{
    if (target.empty()) {
        *error = "empty TARGET: give a process id or an application name";
        return false;
    }
    if (AllDigits(target)) {
        int64_t pid = 0;
        // Zero passes ParseDigits and is refused here. The bound INT_MAX makes the cast to pid_t
        // below keep the value; leading zeros are accepted, so "007" is process 7.
        if (!ParseDigits(target, INT_MAX, &pid) || pid <= 0) {
            *error = "bad process id \"" + target + "\"";
            return false;
        }
        a->pid = pid_t(pid);
    } else {
        a->appName = target;
    }
    a->hasTarget = true;
    return true;
}

}  // namespace

zyl::status_t ParseSendArguments(const std::vector<std::string>& args, SendArguments* out,
                                 std::string* error)
{
    SendArguments a;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty word and a lone "-" are positional, while "-5" is read as an option and refused
        // as unknown. Since this test comes before the one for "--", a second "--" is positional
        // too.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        std::string value;
        bool missing = false;
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            // A fresh value, so options read earlier are dropped: after "--json --help" only help
            // is set. The same holds for --version below.
            SendArguments help;
            help.help = true;
            *out = std::move(help);
            return zyl::kOk;
        } else if (arg == "--version") {
            SendArguments version;
            version.version = true;
            *out = std::move(version);
            return zyl::kOk;
        } else if (arg == "--raw") {
            a.raw = true;
        } else if (arg == "--json") {
            a.json = true;
        } else if (arg == "--tree") {
            a.tree = true;
        } else if (OptionValue(args, &i, "--timeout", &value, &missing)) {
            if (missing) {
                *error = "--timeout needs a number of microseconds";
                return zyl::kErrBadValue;
            }
            // Zero is accepted as a time-out; a sign, a blank or an empty value is not.
            if (!ParseDigits(value, INT64_MAX, &a.timeoutUs)) {
                *error = "bad time-out \"" + value + "\": give a whole number of microseconds";
                return zyl::kErrBadValue;
            }
        } else if (OptionValue(args, &i, "--at", &value, &missing)) {
            if (missing) {
                *error = "--at needs a ROW";
                return zyl::kErrBadValue;
            }
            SpecifierRow row;
            if (!ParseRow(value, &row, error))
                return zyl::kErrBadValue;
            a.at.push_back(std::move(row));
        } else if (OptionValue(args, &i, "--data", &value, &missing)) {
            if (missing) {
                *error = "--data needs TYPE:VALUE";
                return zyl::kErrBadValue;
            }
            // The alternatives of the variant are compared below, not the numbers: int32:1
            // followed by int64:2 is refused although both are whole numbers. Comparing with the
            // first value is enough, because each later one had to match it.
            DataValue data;
            if (!ParseDataValue(value, &data, error))
                return zyl::kErrBadValue;
            // One field holds values of one type.
            if (!a.data.empty() && a.data.front().index() != data.index()) {
                *error = std::string("--data ") + DataTypeName(data) + " after --data " +
                         DataTypeName(a.data.front()) + ": every value of \"data\" has one type";
                return zyl::kErrBadValue;
            }
            a.data.push_back(std::move(data));
        } else {
            *error = "unknown option \"" + arg + "\"";
            return zyl::kErrBadValue;
        }
    }
    // Combinations are checked only after the loop, since the options may come in any order.
    if (a.raw && a.json) {
        *error = "--raw and --json do not go together";
        return zyl::kErrBadValue;
    }

    // The outline has its own rules and returns from here, so the command keeps its default and
    // the rows stay empty. --json and --timeout remain allowed.
    if (a.tree) {
        if (a.raw || !a.at.empty() || !a.data.empty()) {
            *error = "--tree sends no message: --raw, --at and --data do not go with it";
            return zyl::kErrBadValue;
        }
        if (positional.size() > 1) {
            *error = "--tree takes at most a TARGET, no COMMAND or ROW";
            return zyl::kErrBadValue;
        }
        // Without a TARGET, hasTarget stays false, which stands for every application.
        if (!positional.empty() && !ParseTarget(positional[0], &a, error))
            return zyl::kErrBadValue;
        *out = std::move(a);
        return zyl::kOk;
    }

    // The first two positional words are fixed, target and then command. Their number is checked
    // before either is indexed.
    if (positional.size() < 2) {
        *error = positional.empty() ? "no target given" : "no command given";
        return zyl::kErrBadValue;
    }
    if (!ParseTarget(positional[0], &a, error))
        return zyl::kErrBadValue;
    if (!ParseCommand(positional[1], &a.command)) {
        *error = "unknown command \"" + positional[1] + "\"";
        return zyl::kErrBadValue;
    }
    // Whatever follows the command is a row, outermost first. There may be none, which leaves the
    // list empty.
    for (size_t i = 2; i < positional.size(); ++i) {
        SpecifierRow row;
        if (!ParseRow(positional[i], &row, error))
            return zyl::kErrBadValue;
        a.rows.push_back(std::move(row));
    }
    *out = std::move(a);
    return zyl::kOk;
}

// Returns a string literal, which lives as long as the program; the caller must not free it. The
// words, defaults and exit codes in it are plain text, so a change to the tables or the parser
// needs the same change here.
const char* SendUsage()
{
    return "Usage: vantrel-send [OPTION ...] [--] TARGET COMMAND [ROW ...]\n"
           "       vantrel-send [--timeout MICROSECONDS] [--json] --tree [TARGET]\n"
           "       vantrel-send --help | -h | --version\n"
           "\n"
           "Sends one scripting message to a running application and prints the message and\n"
           "its reply as the Send window's transcript shows them.\n"
           "\n"
           "  TARGET   a process id, or an application name: the first running application\n"
           "           in registry order whose \"Name\" is that text\n"
           "  COMMAND  get, set, create, delete, count, execute or suites; a display name\n"
           "           such as ZYL_GET_PROPERTY; or a code in single quotes such as 'PGET'\n"
           "  ROW      PROPERTY, PROPERTY:KIND or PROPERTY:KIND:VALUE (split at the first two\n"
           "           colons). KIND is direct, index, name, rindex, range, rrange or id, or a\n"
           "           display name such as ZYL_INDEX_SPECIFIER. Rows go from the outermost\n"
           "           object down to the property: the first row is resolved first.\n"
           "\n"
           "Options:\n"
           "  --at ROW                the message goes to the object these rows name (repeat\n"
           "                          it, outermost first), through the messenger the\n"
           "                          application gives for it, as the browser's Send window\n"
           "  --data TYPE:VALUE       add VALUE to the request's \"data\" field (repeatable, one\n"
           "                          TYPE for all): string, int32, int64, bool (true or\n"
           "                          false), float or double\n"
           "  --json                  print the exchange (or the outline) as one JSON document\n"
           "  --raw                   print the reply in the message's own readable form\n"
           "  --tree [TARGET]         print the outline of every application (or of TARGET):\n"
           "                          windows and views to every depth, each line starting\n"
           "                          with the ROW that reaches it; a line \"\xe2\x80\xa6 (WHY)\" "
           "marks\n"
           "                          what could not be read or was left out by a bound\n"
           "  --timeout MICROSECONDS  delivery and reply time-out, each (default 1000000)\n"
           "  --version               print the version\n"
           "  --help, -h              print this text\n"
           "  --                      end of options: every later argument is positional\n"
           "\n"
           "Exit status: 0 when a reply came (whatever it says), 1 when the send, the lookup\n"
           "or writing the output failed, 2 for a usage error or a ROW whose value does not\n"
           "parse (nothing is sent), 3 when --tree printed an outline with marked places.\n"
           "Examples: vantrel-send vantrel-demo get Window:index:0 Title\n"
           "          vantrel-send --at Window:index:0 vantrel-demo get Title\n"
           "          vantrel-send vantrel-demo set Beeps --data int32:7\n";
}

}  // namespace zyl::vantrel
