// Starting this tree's scripted peer (vantrel-peer) on a scenario text, as the integration
// tests of the browser, the Send window, the command-line client and the peer itself do.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/ChildProcess.h"
#include "testsupport/Deadline.h"

namespace zyl::test {

// Writes `scenario` to `scenarioPath`, starts vantrel-peer with that path and `args` after it
// ("--log", a file, ...), and waits until the peer has printed "ready" and is registered. The
// child's output files go to `outputDir` as ChildProcess::Start says. Fails at the first step
// that does not succeed.
::testing::AssertionResult StartScenarioPeer(ChildProcess* child, const std::string& scenarioPath,
                                             const std::string& scenario,
                                             const std::vector<std::string>& args,
                                             Deadline deadline, const std::string& outputDir = "");

}  // namespace zyl::test
