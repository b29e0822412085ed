/*
 * Waits until the application registry reaches a wanted state and reports the outcome as a gtest
 * result. The public waits differ only in the predicate and the wording they hand to Poll, which
 * reads the registry and sleeps in turn until the predicate holds or the deadline runs out. A
 * failure message carries the last list, or the error of the last read.
 */
#include "testsupport/Apps.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "messaging/AppRegistry.h"

namespace zyl::test {

namespace {

// How often the registry directory is read while waiting: quick enough not to slow tests,
// slow enough not to load the machine when fifty peers start at once.
constexpr auto kPollInterval = std::chrono::milliseconds(5);

std::string Describe(const std::vector<pid_t>& list, zyl::status_t status)
{
    if (status != kOk)
        return "registry unreadable (" + std::string(StatusText(status)) + ")";
    std::string text = std::to_string(list.size()) + " application(s) registered:";
    for (pid_t pid : list)
        text += " " + std::to_string(pid);
    return text;
}

template <class Done>
::testing::AssertionResult Poll(Deadline deadline, const std::string& wanted, Done done)
{
    AppRegistry registry;
    std::vector<pid_t> list;
    zyl::status_t status = kOk;
    for (;;) {
        list.clear();
        status = registry.GetAppList(&list);
        // A failed read does not end the wait: the next round tries again.
        if (status == kOk && done(list))
            return ::testing::AssertionSuccess();
        // Tested after the read, so a deadline that has already expired still gets one look at the
        // registry.
        if (deadline.Expired())
            break;
        // With 2 ms left this sleeps 2 ms, not the full 5.
        std::this_thread::sleep_for(
            std::min<Deadline::Clock::duration>(kPollInterval, deadline.Remaining()));
    }
    return ::testing::AssertionFailure()
           << "waited in vain for " << wanted << "; " << Describe(list, status) << " in "
           << registry.Directory();
}

bool Contains(const std::vector<pid_t>& list, pid_t pid)
{
    return std::find(list.begin(), list.end(), pid) != list.end();
}

}  // namespace

::testing::AssertionResult WaitForAppCount(size_t count, Deadline deadline)
{
    // Equality, not a minimum: five registered applications do not satisfy a wait for four.
    return Poll(deadline, std::to_string(count) + " application(s)",
                [count](const std::vector<pid_t>& list) { return list.size() == count; });
}

::testing::AssertionResult WaitForApp(pid_t pid, Deadline deadline)
{
    return Poll(deadline, "application " + std::to_string(pid),
                [pid](const std::vector<pid_t>& list) { return Contains(list, pid); });
}

::testing::AssertionResult WaitForAppGone(pid_t pid, Deadline deadline)
{
    return Poll(deadline, "application " + std::to_string(pid) + " to go",
                [pid](const std::vector<pid_t>& list) { return !Contains(list, pid); });
}

}  // namespace zyl::test
