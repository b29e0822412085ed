/*
 * Writes a scenario file, starts vantrel-peer with that file's path as its first argument, and
 * returns success once the process has printed its ready line and its pid is registered. The first
 * step that fails ends the sequence, and its message is returned.
 */
#include "testsupport/ScenarioPeer.h"

#include "testsupport/Apps.h"
#include "testsupport/Files.h"

namespace zyl::test {

::testing::AssertionResult StartScenarioPeer(ChildProcess* child, const std::string& scenarioPath,
                                             const std::string& scenario,
                                             const std::vector<std::string>& args,
                                             Deadline deadline, const std::string& outputDir)
{
    if (!WriteFile(scenarioPath, scenario))
        return ::testing::AssertionFailure() << "cannot write " << scenarioPath;
    std::vector<std::string> argv = {scenarioPath};
    argv.insert(argv.end(), args.begin(), args.end());
    // The empty list adds no variables to the inherited environment.
    auto started = child->Start(BinaryPath("vantrel-peer"), argv, {}, outputDir);
    if (!started)
        return started;
    auto ready = child->WaitForOutput("ready\n", deadline);
    if (!ready)
        return ready;
    return WaitForApp(child->Pid(), deadline);
}

}  // namespace zyl::test
