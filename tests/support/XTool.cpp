/*
 * Finds and runs the external programs that the GUI tests rely on, and reads their settings from
 * the environment. RunTool and SaveScreenshot each run one child process to its end and put its
 * captured output in the failure message. A result is a success only for exit code 0 before the
 * deadline.
 */
#include "testsupport/XTool.h"

#include <chrono>
#include <cstdlib>

#include <unistd.h>

#include "testsupport/ChildProcess.h"
#include "testsupport/Files.h"

namespace zyl::test {

std::string FindTool(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // Tries the directories in order and returns the first executable match: for "/usr/bin:/bin",
    // /usr/bin wins. An empty result means not found.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (!candidate.empty() && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

::testing::AssertionResult RunTool(const std::string& tool, const std::vector<std::string>& args,
                                   Deadline deadline)
{
    ChildProcess child;
    auto started = child.Start(tool, args);
    if (!started)
        return started;
    auto status = child.WaitExit(deadline);
    if (!status || !status->Ok()) {
        // After a missed deadline the tool is still running; it gets SIGTERM and two seconds
        // before SIGKILL.
        child.Stop(std::chrono::seconds(2));
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is shown.
        return ::testing::AssertionFailure() << tool.substr(tool.rfind('/') + 1) << " failed\n"
                                             << child.DescribeOutput();
    }
    return ::testing::AssertionSuccess();
}

std::string WindowManagerMode()
{
    const char* wm = std::getenv("ZYL_GUI_WM");
    // A variable that is set but empty counts as unset.
    return wm && *wm ? wm : "bare";
}

::testing::AssertionResult SaveScreenshot(const std::string& name, const std::string& defaultDir,
                                          Deadline deadline)
{
    const char* dir = std::getenv("ZYL_ARTIFACTS");
    ChildProcess script;
    // The directory is passed in the child's environment alone; this process's own variable stays
    // as it was.
    auto started = script.Start(SourcePath("scripts/gui-test-env.sh"), {"screenshot", name},
                                {{"ZYL_ARTIFACTS", dir && *dir ? dir : defaultDir}});
    if (!started)
        return started;
    auto status = script.WaitExit(deadline);
    if (!status || !status->Ok())
        return ::testing::AssertionFailure() << "no screenshot " << name << "\n"
                                             << script.DescribeOutput();
    return ::testing::AssertionSuccess();
}

}  // namespace zyl::test
