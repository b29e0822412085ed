// A scripted peer's scenario: the application's name, its windows and views with any extra
// properties, and the faults that chosen requests meet. Read from the line-based format of
// docs/peer-scenarios.md. Plain data; nothing here touches the platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "messaging/Codes.h"

namespace zyl::peer {

// Reader limits. A scenario is written by hand for one test: anything past these is a mistake,
// and refusing it keeps a runaway generator from making the peer slow to start.
constexpr size_t kMaxScenarioBytes = 1u << 20;  // a hand-written file stays far below a MiB
constexpr int kMaxViewDepth = 32;               // deeper trees only slow resolution down
// The longest delay a fault may ask for: longer than any client's time-out, short enough that
// a typo cannot stall a test run for long.
constexpr int32_t kMaxDelayMs = 60000;

// An extra property of an object: a string or a 32-bit integer that PGET reads, PSET replaces
// (with a value of the same type) and PCNT counts (always 1).
struct Property {
    std::string name;
    std::variant<std::string, int32_t> value;
    int line = 0;
};

struct ViewSpec {
    std::string name;  // the view's internal name
    std::vector<Property> properties;
    std::vector<ViewSpec> children;
    int line = 0;
};

struct WindowSpec {
    std::string title;
    std::vector<Property> properties;
    std::vector<ViewSpec> views;
    int line = 0;
};

enum class FaultAction {
    Drop,           // let the request go unanswered: the platform answers 'NONE'
    Hang,           // keep it unanswered until the peer ends: the sender times out
    Delay,          // wait `argument` ms, then answer normally
    NoResult,       // answer 'RPLY' without a "result" field
    WrongType,      // answer with a "result" of another type
    NotUnderstood,  // answer 'MNOT' with "error" and "message"
    Exit,           // end the process at once with exit code `argument`, unanswered
    Answer,         // answer 'RPLY' with `answer` as "result", whatever it asked
};
const char* FaultActionName(FaultAction action);

// Which object a request arrived at: a messenger may aim at a window or a view directly.
enum class TargetKind { Any, App, Window, View };

// One element of a fault's specifier path.
struct SpecPattern {
    enum class Form {
        AnyOne,        // `*`: any single specifier
        AnyRun,        // `**`: any number of specifiers, none included
        AnyKind,       // `P[*]`: any specifier whose property matches
        Direct,        // `P`
        Index,         // `P[3]`
        ReverseIndex,  // `P[^3]`
        Range,         // `P[1:2]`
        ReverseRange,  // `P[^1:2]`
        Name,          // `P["text"]`, the text a glob
        Id,            // `P[#42]`
    };
    Form form = Form::Direct;
    std::string property;  // a glob: `*` and `?`
    int32_t index = 0;
    int32_t range = 0;
    uint32_t id = 0;
    std::string name;  // a glob
};

struct FaultRule {
    FaultAction action = FaultAction::Drop;
    int32_t argument = 0;                       // the delay in ms, or the exit code
    std::variant<std::string, int32_t> answer;  // the "result" of Answer
    TargetKind target = TargetKind::Any;
    std::string targetName = "*";     // a glob on the window's title or the view's name
    std::optional<uint32_t> command;  // none: any command
    // Innermost first, as the sender added them. Empty with `anyPath`: any stack at all;
    // empty without it: a request with no specifiers.
    std::vector<SpecPattern> path;
    bool anyPath = true;
    int line = 0;
};

struct Scenario {
    std::optional<std::string> appName;  // none: the platform's default (the program's name)
    std::vector<Property> appProperties;
    std::vector<WindowSpec> windows;
    std::vector<FaultRule> faults;  // in file order; the first match wins
    bool silent = false;            // the whole application answers nothing at all
};

struct ParseError {
    int line = 0;  // 1-based; 0 for the file as a whole
    std::string message;
};

// Parses scenario text. kOk, or kErrBadValue with the first error's line and text in *error.
status_t ParseScenario(std::string_view text, Scenario* out, ParseError* error);
// Reads and parses a file; kErrIo (line 0) when it cannot be read, kErrTooLarge past the limit.
status_t LoadScenario(const std::string& path, Scenario* out, ParseError* error);

// Glob match with `*` (any run) and `?` (any one byte).
bool GlobMatch(std::string_view pattern, std::string_view text);

}  // namespace zyl::peer
