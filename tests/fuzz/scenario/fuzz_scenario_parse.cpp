// Parses arbitrary text as a peer scenario. A refused text names a line inside it and says
// why; an accepted one parses the same way again, and its names and fault patterns go
// through the glob matcher the peer uses (a pattern that backtracks without end would show
// as a time-out).
#include <cstdint>
#include <string>
#include <string_view>

#include "../FuzzCheck.h"
#include "Scenario.h"

namespace {

using namespace zyl;
using namespace zyl::peer;

int CountLines(std::string_view text)
{
    int lines = 1;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

void MatchViews(const std::vector<ViewSpec>& views, const FaultRule& rule, int depth)
{
    FUZZ_CHECK(depth <= 64);
    for (const ViewSpec& view : views) {
        GlobMatch(rule.targetName, view.name);
        MatchViews(view.children, rule, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Scenario scenario;
    ParseError error;
    const status_t status = ParseScenario(text, &scenario, &error);
    if (status != kOk) {
        FUZZ_CHECK(status == kErrBadValue);
        FUZZ_CHECK(!error.message.empty());
        FUZZ_CHECK(error.line >= 0 && error.line <= CountLines(text));
        return 0;
    }
    Scenario again;
    ParseError againError;
    FUZZ_CHECK(ParseScenario(text, &again, &againError) == kOk);
    FUZZ_CHECK(again.windows.size() == scenario.windows.size());
    FUZZ_CHECK(again.faults.size() == scenario.faults.size());
    FUZZ_CHECK(again.appName == scenario.appName);
    for (const FaultRule& rule : scenario.faults) {
        FUZZ_CHECK(rule.line >= 1 && rule.line <= CountLines(text));
        for (const WindowSpec& window : scenario.windows) {
            GlobMatch(rule.targetName, window.title);
            MatchViews(window.views, rule, 1);
        }
        for (const SpecPattern& pattern : rule.path) {
            GlobMatch(pattern.property, pattern.property);
            GlobMatch(pattern.name, pattern.property);
        }
    }
    return 0;
}
