// A received request as the peer sees it: where it arrived, its command and its specifier
// stack. Used to pick the fault a scenario sets for it and to write the request log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Scenario.h"

namespace zyl {
class Message;
}

namespace zyl::peer {

// One specifier record, with the fields its kind uses (absent ones stay empty).
struct SpecifierValue {
    uint32_t kind = 0;
    std::string property;
    std::optional<int32_t> index;
    std::optional<int32_t> range;
    std::optional<uint32_t> id;
    std::optional<std::string> name;
};

struct RequestInfo {
    TargetKind target = TargetKind::App;  // never Any
    std::string targetName;               // window title or view name; empty for the app
    uint32_t what = 0;
    std::vector<SpecifierValue> specifiers;  // innermost first, as the sender added them
};

// The specifiers still to be resolved, from the first added up to the current one.
std::vector<SpecifierValue> ReadSpecifiers(const Message& msg);

bool Matches(const FaultRule& rule, const RequestInfo& request);
// The first rule that matches, or nullptr.
const FaultRule* FindFault(const std::vector<FaultRule>& rules, const RequestInfo& request);

// One log line without its newline:
//   TARGET COMMAND [| KIND "PROPERTY" [VALUE]]...
// TARGET is `app`, `window "TITLE"` or `view "NAME"`; specifiers run from the top of the stack
// (the last added) to the bottom. See docs/peer-scenarios.md.
std::string FormatLogLine(const RequestInfo& request);

// A code as its four characters, most significant first; bytes outside printable ASCII as \xHH.
std::string FourCharText(uint32_t code);
// Text in double quotes with \" \\ \n \t and \xHH escapes, as the scenario format writes it.
std::string Quote(std::string_view text);

}  // namespace zyl::peer
