/*
 * Reads the scenario format line by line into a Scenario, and provides the glob match used for
 * names in fault rules. LoadScenario reads a file and hands its text to ParseScenario, which feeds
 * the lines in order to one Parser. Each line is split into tokens, and its keyword decides
 * whether it starts a top-level item or nests under a frame left by an earlier line. Helpers
 * report failure by returning false with the reason in a LineError. The first bad line ends the
 * parse and resets the Scenario, which the Parser fills in place through pointers.
 */
#include "Scenario.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zyl::peer {

namespace {

// A line that went wrong: carries the message up to the line loop, which adds the number.
struct LineError {
    std::string message;
};

// The quotes are kept because later steps depend on them: `*` stands for any one specifier while
// `"*"` is a property glob, and `answer 5` gives a number while `answer "5"` gives a string.
struct Token {
    std::string raw;  // as written, quotes and escapes included
};

// Carriage return counts as blank, so lines that end in CR LF parse like those that end in LF.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// Splits a line into tokens at blanks outside double quotes. A `#` that starts a token
// starts a comment. Fails on an unterminated string.
bool Tokenize(std::string_view line, std::vector<Token>* tokens, LineError* error)
{
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        // Only a `#` at the start of a token begins a comment. In `View[#7]` it is part of the
        // token and marks an ID.
        if (i >= line.size() || line[i] == '#')
            break;
        // The current character is not blank here, so a token holds at least one character and
        // ParsePathElement may read raw[0] without a check.
        Token token;
        bool quoted = false;
        // Quotes may open in the middle of a token: `View["left pane"]` stays one token although
        // it holds a space.
        while (i < line.size() && (quoted || !IsBlank(line[i]))) {
            char c = line[i];
            token.raw += c;
            // The escaped character is taken along with its backslash, so that `\"` does not end
            // the string. Decoding is left to ReadQuoted.
            if (quoted && c == '\\' && i + 1 < line.size()) {
                token.raw += line[++i];
            } else if (c == '"') {
                quoted = !quoted;
            }
            ++i;
        }
        if (quoted) {
            error->message = "unterminated string " + token.raw;
            return false;
        }
        tokens->push_back(std::move(token));
    }
    return true;
}

// Gives -1 for anything that is not a digit. ParseInteger uses it for decimal numbers too and
// refuses digits that are too large for the base.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A quoted string (escapes \" \\ \n \t \xHH) starting at text[*pos]; *pos ends after the
// closing quote.
bool ReadQuoted(std::string_view text, size_t* pos, std::string* out, LineError* error)
{
    // The caller must have checked that text[*pos] is the opening quote. On failure *pos is
    // unchanged, but *out may hold the part decoded so far.
    size_t i = *pos + 1;
    out->clear();
    while (i < text.size() && text[i] != '"') {
        char c = text[i++];
        if (c != '\\') {
            *out += c;
            continue;
        }
        // A backslash as the last byte leaves the loop with i at the end, so it is reported as an
        // unterminated string.
        if (i >= text.size())
            break;
        char e = text[i++];
        switch (e) {
        case '"':
            *out += '"';
            break;
        case '\\':
            *out += '\\';
            break;
        case 'n':
            *out += '\n';
            break;
        case 't':
            *out += '\t';
            break;
        case 'x': {
            // Each digit is checked against the end of the text before it is read, so a short
            // `\x4` gives lo = -1 and fails. A full `\x41` gives 4 * 16 + 1 = 65, the letter A.
            int hi = i < text.size() ? HexDigit(text[i]) : -1;
            int lo = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
            if (hi < 0 || lo < 0) {
                error->message = "\\x needs two hexadecimal digits";
                return false;
            }
            *out += char(hi * 16 + lo);
            i += 2;
            break;
        }
        default:
            error->message = std::string("unknown escape \\") + e;
            return false;
        }
    }
    if (i >= text.size()) {
        error->message = "unterminated string";
        return false;
    }
    *pos = i + 1;
    return true;
}

// A token that stands for one text: a quoted string, or a bare word without quotes.
bool Unquote(const Token& token, std::string* out, LineError* error)
{
    const std::string& raw = token.raw;
    if (!raw.empty() && raw[0] == '"') {
        size_t pos = 0;
        if (!ReadQuoted(raw, &pos, out, error))
            return false;
        // The tokenizer splits only at blanks, so `"a"b` arrives as one token and the extra text
        // has to be refused here.
        if (pos != raw.size()) {
            error->message = "unexpected text after the string in " + raw;
            return false;
        }
        return true;
    }
    // A bare word is taken literally: a backslash in it is an ordinary character, since escapes
    // are decoded only inside quotes.
    if (raw.find('"') != std::string::npos) {
        error->message = "stray quote in " + raw;
        return false;
    }
    *out = raw;
    return true;
}

// Digits are read up to this magnitude and no further: it is above every range asked for,
// and stopping there keeps a long run of digits from overflowing.
constexpr int64_t kMagnitudeCap = int64_t(1) << 33;

// Whole-text integers: an optional sign, then decimal digits, or 0x and hexadecimal ones.
bool ParseInteger(std::string_view text, int64_t low, int64_t high, int64_t* out)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int base = 10;
    // More than two characters must remain, so a lone `0x` is read as decimal and fails at the
    // `x`. The sign comes before the prefix: `-0x10` is -16.
    if (text.size() - i > 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= text.size())
        return false;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        int digit = HexDigit(text[i]);
        // Letters give 10 to 15, so the comparison with the base is what refuses `1a` as a decimal
        // number.
        if (digit < 0 || digit >= base)
            return false;
        value = value * base + digit;
        // With this check value is at most 2^33 before each step, so value * 16 + 15 stays below
        // 2^38 and cannot overflow. The exact range is tested after the sign is applied.
        if (value > kMagnitudeCap)
            return false;
    }
    if (negative)
        value = -value;
    if (value < low || value > high)
        return false;
    *out = value;
    return true;
}

bool ParseInt32(std::string_view text, int32_t* out)
{
    int64_t value;
    if (!ParseInteger(text, std::numeric_limits<int32_t>::min(),
                      std::numeric_limits<int32_t>::max(), &value))
        return false;
    *out = int32_t(value);
    return true;
}

// The inside of `P[...]`.
bool ParseBracket(std::string_view inner, const std::string& raw, SpecPattern* pattern,
                  LineError* error)
{
    auto fail = [&](const std::string& why) {
        error->message = "bad specifier " + raw + ": " + why;
        return false;
    };
    if (inner == "*") {
        pattern->form = SpecPattern::Form::AnyKind;
        return true;
    }
    // This must come before the reads of inner[0] below, which need at least one character.
    if (inner.empty())
        return fail("nothing between the brackets");
    if (inner[0] == '"') {
        size_t pos = 0;
        // Passing error->message to fail is allowed although fail overwrites it: the new text is
        // built in full before it is assigned.
        if (!ReadQuoted(inner, &pos, &pattern->name, error))
            return fail(error->message);
        if (pos != inner.size())
            return fail("text after the name");
        pattern->form = SpecPattern::Form::Name;
        return true;
    }
    if (inner[0] == '#') {
        int64_t id;
        if (!ParseInteger(inner.substr(1), 0, std::numeric_limits<uint32_t>::max(), &id))
            return fail("an ID is an unsigned 32-bit number");
        pattern->form = SpecPattern::Form::Id;
        pattern->id = uint32_t(id);
        return true;
    }
    // `^` selects the reverse kinds: `^2` is a ReverseIndex of 2, and `^2:3` a ReverseRange with
    // index 2 and range 3. A lone `^` leaves nothing for ParseInt32, which refuses it.
    bool reverse = inner[0] == '^';
    if (reverse)
        inner.remove_prefix(1);
    size_t colon = inner.find(':');
    if (colon == std::string_view::npos) {
        if (!ParseInt32(inner, &pattern->index))
            return fail("an index is a signed 32-bit number");
        pattern->form = reverse ? SpecPattern::Form::ReverseIndex : SpecPattern::Form::Index;
        return true;
    }
    // The split is at the first colon, so `1:2:3` leaves `2:3` as the range and fails.
    if (!ParseInt32(inner.substr(0, colon), &pattern->index) ||
        !ParseInt32(inner.substr(colon + 1), &pattern->range))
        return fail("a range is two signed 32-bit numbers, INDEX:RANGE");
    pattern->form = reverse ? SpecPattern::Form::ReverseRange : SpecPattern::Form::Range;
    return true;
}

bool ParsePathElement(const Token& token, SpecPattern* pattern, LineError* error)
{
    const std::string& raw = token.raw;
    if (raw == "*") {
        pattern->form = SpecPattern::Form::AnyOne;
        return true;
    }
    if (raw == "**") {
        pattern->form = SpecPattern::Form::AnyRun;
        return true;
    }
    size_t pos = 0;
    if (raw[0] == '"') {
        if (!ReadQuoted(raw, &pos, &pattern->property, error)) {
            error->message = "bad specifier " + raw + ": " + error->message;
            return false;
        }
    } else {
        // A bare name ends at a bracket or a quote. Unless it ended at `[`, the check further down
        // refuses the token, so `Vi"ew"` is an error rather than a name.
        while (pos < raw.size() && raw[pos] != '[' && raw[pos] != '"' && raw[pos] != ']')
            ++pos;
        pattern->property = raw.substr(0, pos);
    }
    if (pattern->property.empty()) {
        error->message = "bad specifier " + raw + ": no property name";
        return false;
    }
    if (pos == raw.size()) {
        pattern->form = SpecPattern::Form::Direct;
        return true;
    }
    if (raw[pos] != '[' || raw.back() != ']' || pos + 1 >= raw.size()) {
        error->message = "bad specifier " + raw + ": write PROPERTY or PROPERTY[VALUE]";
        return false;
    }
    std::string_view inner(raw);
    // raw[pos] is `[` and the last character is `]`, so they are two different characters and the
    // length cannot go below zero. For `View[3]`, pos is 4 and the size 7: one character is taken
    // from offset 5, the `3`.
    inner = inner.substr(pos + 1, raw.size() - pos - 2);
    return ParseBracket(inner, raw, pattern, error);
}

bool ParseCommand(const std::string& raw, std::optional<uint32_t>* command, LineError* error)
{
    // `*` empties the optional, and Matches skips the command test when there is no value.
    if (raw == "*") {
        command->reset();
        return true;
    }
    if (raw.size() != 4) {
        error->message = "a command is four characters (like PGET) or *, not " + raw;
        return false;
    }
    uint32_t code = 0;
    for (char c : raw) {
        // Where char is signed, bytes from 0x80 up are negative and fail the first comparison;
        // where it is unsigned they fail the second.
        if (c <= ' ' || c > '~') {
            error->message = "a command is four printable characters, not " + raw;
            return false;
        }
        // The first character ends up in the highest byte: PGET becomes 0x50474554, the order in
        // which FourCharText prints it.
        code = (code << 8) | uint8_t(c);
    }
    *command = code;
    return true;
}

struct ActionName {
    const char* name;
    FaultAction action;
};
// Serves both directions: ParseFault looks up the action for a name, FaultActionName the name for
// an action. A new action needs a row here and a mention in ParseFault's message, which spells out
// the names separately.
constexpr ActionName kActions[] = {
    {"drop", FaultAction::Drop},
    {"hang", FaultAction::Hang},
    {"delay", FaultAction::Delay},
    {"no-result", FaultAction::NoResult},
    {"wrong-type", FaultAction::WrongType},
    {"not-understood", FaultAction::NotUnderstood},
    {"exit", FaultAction::Exit},
    {"answer", FaultAction::Answer},
};

// Exit codes a process can report.
constexpr int64_t kMaxExitCode = 255;
constexpr int32_t kDefaultExitCode = 1;

// Reads left to right, with i at the next unread token: action, its argument, an optional `at`
// target, command, specifier path. `fault exit 3 at window Main PGET Title` gives argument 3, a
// Window target with the glob Main, the command PGET and a path of one Direct pattern. On failure
// the rule may be half filled, so the caller must drop it.
bool ParseFault(const std::vector<Token>& tokens, FaultRule* rule, LineError* error)
{
    size_t i = 1;
    if (i >= tokens.size()) {
        error->message = "fault needs an action: drop, hang, delay MS, no-result, wrong-type, "
                         "not-understood, exit [CODE] or answer VALUE";
        return false;
    }
    const std::string& actionName = tokens[i++].raw;
    bool known = false;
    for (const ActionName& a : kActions) {
        if (actionName == a.name) {
            rule->action = a.action;
            known = true;
        }
    }
    if (!known) {
        error->message = "unknown fault action " + actionName;
        return false;
    }
    if (rule->action == FaultAction::Delay) {
        int64_t ms;
        if (i >= tokens.size() || !ParseInteger(tokens[i].raw, 0, kMaxDelayMs, &ms)) {
            error->message =
                "delay needs a time in milliseconds from 0 to " + std::to_string(kMaxDelayMs);
            return false;
        }
        rule->argument = int32_t(ms);
        ++i;
    } else if (rule->action == FaultAction::Exit) {
        rule->argument = kDefaultExitCode;
        const std::string* next = i < tokens.size() ? &tokens[i].raw : nullptr;
        // The code is optional, and the first character tells it from what follows. `exit -1`
        // therefore fails with a message about exit codes instead of being taken for a command,
        // and a command that begins with a digit needs an explicit code before it.
        if (next && !next->empty() && (std::isdigit(uint8_t((*next)[0])) || (*next)[0] == '-')) {
            int64_t code;
            if (!ParseInteger(*next, 0, kMaxExitCode, &code)) {
                error->message = "an exit code is a number from 0 to 255, not " + *next;
                return false;
            }
            rule->argument = int32_t(code);
            ++i;
        }
    }
    if (rule->action == FaultAction::Answer) {
        // A quoted string, or a number for an int32.
        int64_t number;
        // The opening quote decides the type: `"5"` becomes a string and 5 an int32. A bare word
        // that is not a number is refused, not taken as text.
        if (i < tokens.size() && !tokens[i].raw.empty() && tokens[i].raw[0] == '"') {
            std::string text;
            if (!Unquote(tokens[i], &text, error))
                return false;
            rule->answer = std::move(text);
        } else if (i < tokens.size() &&
                   ParseInteger(tokens[i].raw, std::numeric_limits<int32_t>::min(),
                                std::numeric_limits<int32_t>::max(), &number)) {
            rule->answer = int32_t(number);
        } else {
            error->message = "answer needs a value: a quoted string or a 32-bit number";
            return false;
        }
        ++i;
    }
    // `at` cannot be mistaken for a command, which is four characters or `*`.
    if (i < tokens.size() && tokens[i].raw == "at") {
        ++i;
        const std::string kind = i < tokens.size() ? tokens[i].raw : std::string();
        if (kind == "app") {
            rule->target = TargetKind::App;
            ++i;
        } else if (kind == "window" || kind == "view") {
            rule->target = kind == "window" ? TargetKind::Window : TargetKind::View;
            // The increment steps onto the name. The message is still empty only when that token
            // is missing, because Unquote sets its own when it fails.
            if (++i >= tokens.size() || !Unquote(tokens[i], &rule->targetName, error)) {
                if (error->message.empty())
                    error->message = "at " + kind + " needs a name (a glob)";
                return false;
            }
            ++i;
        } else {
            error->message = "at needs app, window NAME or view NAME";
            return false;
        }
    }
    if (i >= tokens.size()) {
        error->message = "fault needs a command (like PGET, or *)";
        return false;
    }
    if (!ParseCommand(tokens[i++].raw, &rule->command, error))
        return false;
    // `-` clears anyPath but leaves the path empty, so the rule matches only requests without
    // specifiers. When nothing follows the command, anyPath is left as it was.
    if (i < tokens.size() && tokens[i].raw == "-") {
        if (i + 1 != tokens.size()) {
            error->message = "- (no specifiers) stands alone";
            return false;
        }
        rule->anyPath = false;
        return true;
    }
    for (; i < tokens.size(); ++i) {
        SpecPattern pattern;
        if (!ParsePathElement(tokens[i], &pattern, error))
            return false;
        // Patterns keep the order in which they are written. MatchPath compares them with a stack
        // that runs innermost first, so the first one written stands for the innermost specifier.
        rule->path.push_back(std::move(pattern));
        rule->anyPath = false;
    }
    return true;
}

enum class NodeKind { App, Window, View, Property };

// An item that deeper lines may still belong to. Its pointers lead into the Scenario being built
// and would go stale if the vector holding the item grew. That vector grows only when a sibling is
// added, and the frame has been removed from the stack by then.
struct Frame {
    int indent;
    NodeKind kind;
    std::vector<Property>* properties;  // of the app, window or view
    std::vector<ViewSpec>* views;       // children of a window or view
    int depth;                          // view nesting depth
};

// The list depends on the owner: `Title` is refused in a window but allowed in a view. The
// comparison is exact, including case.
bool Reserved(NodeKind kind, const std::string& name)
{
    static const char* const kApp[] = {"Name", "Window", "Messenger"};
    static const char* const kWindow[] = {"Title", "View", "Messenger"};
    static const char* const kView[] = {"InternalName", "View", "Messenger"};
    auto in = [&](const auto& list) {
        for (const char* n : list)
            if (name == n)
                return true;
        return false;
    };
    switch (kind) {
    case NodeKind::App:
        return in(kApp);
    case NodeKind::Window:
        return in(kWindow);
    case NodeKind::View:
        return in(kView);
    case NodeKind::Property:
        return false;
    }
    return false;
}

bool ParseProperty(const std::vector<Token>& tokens, NodeKind owner, std::vector<Property>* list,
                   int line, LineError* error)
{
    // The count includes the keyword: `prop Count int32 5` is four tokens.
    if (tokens.size() != 4) {
        error->message = "write prop NAME string \"TEXT\" or prop NAME int32 NUMBER";
        return false;
    }
    Property prop;
    prop.line = line;
    if (!Unquote(tokens[1], &prop.name, error))
        return false;
    if (prop.name.empty()) {
        error->message = "a property needs a name";
        return false;
    }
    if (Reserved(owner, prop.name)) {
        error->message = prop.name + " is a standard property here and cannot be redefined";
        return false;
    }
    // Only the owner's own list is searched, so two windows may each have a property of the same
    // name. Names are compared after decoding, so `"Count"` and `Count` clash.
    for (const Property& other : *list) {
        if (other.name == prop.name) {
            error->message = "property " + prop.name + " defined twice (first on line " +
                             std::to_string(other.line) + ")";
            return false;
        }
    }
    const std::string& type = tokens[2].raw;
    if (type == "string") {
        std::string text;
        if (!Unquote(tokens[3], &text, error))
            return false;
        prop.value = std::move(text);
    } else if (type == "int32") {
        int32_t number;
        if (!ParseInt32(tokens[3].raw, &number)) {
            error->message = "not a signed 32-bit number: " + tokens[3].raw;
            return false;
        }
        prop.value = number;
    } else {
        error->message = "property type must be string or int32, not " + type;
        return false;
    }
    list->push_back(std::move(prop));
    return true;
}

bool NameArgument(const std::vector<Token>& tokens, const char* what, std::string* out,
                  LineError* error)
{
    if (tokens.size() < 2) {
        error->message = std::string(tokens[0].raw) + " needs " + what;
        return false;
    }
    if (tokens.size() > 2) {
        error->message = "unexpected text after the " + std::string(what) + ": " + tokens[2].raw +
                         " (quote a name that holds spaces)";
        return false;
    }
    return Unquote(tokens[1], out, error);
}

// Holds what must last from one line to the next: the open frames, outermost first, and where
// `app` was seen. Once ParseScenario has reset the Scenario after an error, the frames point at
// destroyed items, so no further line may be fed in.
class Parser {
public:
    explicit Parser(Scenario* out) : fOut(out) {}

    bool Line(std::string_view line, int number, LineError* error)
    {
        size_t indent = 0;
        while (indent < line.size() && (line[indent] == ' ' || line[indent] == '\t')) {
            if (line[indent] == '\t') {
                error->message = "indent with spaces, not tabs";
                return false;
            }
            ++indent;
        }
        std::vector<Token> tokens;
        if (!Tokenize(line.substr(indent), &tokens, error))
            return false;
        if (tokens.empty())
            return true;
        const std::string& keyword = tokens[0].raw;
        bool topLevel =
            keyword == "app" || keyword == "window" || keyword == "fault" || keyword == "silent";
        bool nested = keyword == "view" || keyword == "prop";
        if (!topLevel && !nested) {
            error->message = "unknown keyword " + keyword;
            return false;
        }
        if (topLevel) {
            if (indent != 0) {
                error->message = keyword + " starts at the beginning of a line";
                return false;
            }
            // A top-level line closes every open item. `fault` and `silent` add no frame, so an
            // indented line right after one of them finds no parent and is refused.
            fStack.clear();
            return TopLevel(tokens, number, error);
        }
        // Drops frames until the top one is indented less than this line, which makes it the
        // parent. With a window at 0 and views at 2 and 4, a line at 3 drops the view at 4 and
        // nests under the one at 2, while a line at 2 drops both and nests under the window.
        while (!fStack.empty() && fStack.back().indent >= int(indent))
            fStack.pop_back();
        if (indent == 0 || fStack.empty()) {
            error->message = keyword + " must be indented under " +
                             (keyword == "view" ? "a window or view" : "app, a window or a view");
            return false;
        }
        Frame& parent = fStack.back();
        // ParseProperty needs no frame of its own. One is added for each property so that a deeper
        // line is caught here and does not attach to the property's owner.
        if (parent.kind == NodeKind::Property) {
            error->message = "nothing can be nested in a property";
            return false;
        }
        if (keyword == "prop") {
            if (!ParseProperty(tokens, parent.kind, parent.properties, number, error))
                return false;
            fStack.push_back({int(indent), NodeKind::Property, nullptr, nullptr, parent.depth});
            return true;
        }
        // The application's frame has a null views pointer, so this test must come before
        // parent.views is used.
        if (parent.kind == NodeKind::App) {
            error->message = "a view belongs in a window or a view, not in the application";
            return false;
        }
        // A window has depth 0 and its direct views depth 1, so a view at depth kMaxViewDepth is
        // accepted but cannot hold another view.
        if (parent.depth >= kMaxViewDepth) {
            error->message = "views nest at most " + std::to_string(kMaxViewDepth) + " deep";
            return false;
        }
        ViewSpec view;
        view.line = number;
        if (!NameArgument(tokens, "an internal name", &view.name, error))
            return false;
        std::vector<ViewSpec>* siblings = parent.views;
        int depth = parent.depth + 1;
        siblings->push_back(std::move(view));
        // The frame must point at the element inside the vector, not at the local `view`, whose
        // contents have been moved away.
        ViewSpec& added = siblings->back();
        fStack.push_back({int(indent), NodeKind::View, &added.properties, &added.children, depth});
        return true;
    }

private:
    bool TopLevel(const std::vector<Token>& tokens, int number, LineError* error)
    {
        const std::string& keyword = tokens[0].raw;
        if (keyword == "app") {
            // Lines are numbered from 1, so 0 means that no `app` line has been seen.
            if (fAppLine != 0) {
                error->message = "the application is named twice (first on line " +
                                 std::to_string(fAppLine) + ")";
                return false;
            }
            std::string name;
            if (!NameArgument(tokens, "a name", &name, error))
                return false;
            fOut->appName = std::move(name);
            fAppLine = number;
            fStack.push_back({0, NodeKind::App, &fOut->appProperties, nullptr, 0});
            return true;
        }
        if (keyword == "window") {
            WindowSpec window;
            window.line = number;
            if (!NameArgument(tokens, "a title", &window.title, error))
                return false;
            fOut->windows.push_back(std::move(window));
            WindowSpec& added = fOut->windows.back();
            fStack.push_back({0, NodeKind::Window, &added.properties, &added.views, 0});
            return true;
        }
        if (keyword == "silent") {
            if (tokens.size() != 1) {
                error->message = "silent takes nothing after it";
                return false;
            }
            fOut->silent = true;
            return true;
        }
        // Only `fault` gets this far: Line passes on four keywords, and the other three have
        // returned above.
        FaultRule rule;
        rule.line = number;
        if (!ParseFault(tokens, &rule, error))
            return false;
        fOut->faults.push_back(std::move(rule));
        return true;
    }

    Scenario* fOut;
    std::vector<Frame> fStack;
    int fAppLine = 0;
};

}  // namespace

// Returns a string from the static table, which the caller must not free, or "?" for a value that
// has no row.
const char* FaultActionName(FaultAction action)
{
    for (const ActionName& a : kActions)
        if (a.action == action)
            return a.name;
    return "?";
}

status_t ParseScenario(std::string_view text, Scenario* out, ParseError* error)
{
    *out = Scenario();
    *error = ParseError();
    if (text.size() > kMaxScenarioBytes) {
        error->message = "a scenario is at most " + std::to_string(kMaxScenarioBytes) + " bytes";
        return kErrTooLarge;
    }
    Parser parser(out);
    int number = 0;
    size_t start = 0;
    // The loop ends through the break, since start never passes text.size(). Text that ends in a
    // newline gets one more, empty line, which parses as blank, and empty text is a single blank
    // line.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        ++number;
        LineError lineError;
        bool ok = true;
        if (line.find('\0') != std::string_view::npos) {
            lineError.message = "NUL byte in the line";
            ok = false;
        } else {
            ok = parser.Line(line, number, &lineError);
        }
        if (!ok) {
            *out = Scenario();
            error->line = number;
            error->message = lineError.message;
            return kErrBadValue;
        }
        if (end == text.size())
            break;
        start = end + 1;
    }
    return kOk;
}

// Failing to open or read the file, or finding it too large, leaves *out untouched. Once the text
// is complete, ParseScenario resets *out before it parses.
status_t LoadScenario(const std::string& path, Scenario* out, ParseError* error)
{
    *error = ParseError();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error->message = "cannot open " + path + ": " + std::strerror(errno);
        return kErrIo;
    }
    std::string text;
    char buffer[16384];
    status_t status = kOk;
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error->message = "cannot read " + path + ": " + std::strerror(errno);
            status = kErrIo;
            break;
        }
        if (n == 0)
            break;
        // Tested before the append, so the text never grows beyond the limit however much the file
        // delivers. A file of exactly kMaxScenarioBytes is accepted.
        if (text.size() + size_t(n) > kMaxScenarioBytes) {
            error->message =
                "a scenario is at most " + std::to_string(kMaxScenarioBytes) + " bytes";
            status = kErrTooLarge;
            break;
        }
        text.append(buffer, size_t(n));
    }
    // Failures in the loop break out instead of returning, so this one close covers success and
    // error alike.
    close(fd);
    if (status != kOk)
        return status;
    return ParseScenario(text, out, error);
}

bool GlobMatch(std::string_view pattern, std::string_view text)
{
    // Greedy with one back-up point: the last star seen absorbs one more byte on a mismatch.
    size_t p = 0, t = 0;
    // `star` is where the last star stands in the pattern and `mark` where the text after its
    // share begins. For `a*c` against `abcbc`, the star first takes nothing, then `b`. The `c`
    // matches but text remains, so the star's share grows to `bc` and then `bcb`, and the last `c`
    // ends both.
    size_t star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // The text is used up, and stars left in the pattern may stand for nothing. Anything else left
    // over means no match: `ab*` accepts `ab`, `ab?` does not.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

}  // namespace zyl::peer
