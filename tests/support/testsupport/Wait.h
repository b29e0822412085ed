// Waiting by polling, for tests: a condition is checked every few milliseconds until it holds or
// the deadline passes, so that a broken test fails instead of hanging.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "testsupport/Deadline.h"

namespace zyl::test {

// True once `condition` holds; false if it still does not when the deadline has passed.
template <class Condition>
bool WaitUntil(Condition condition, Deadline deadline,
               std::chrono::milliseconds interval = std::chrono::milliseconds(2))
{
    while (!condition()) {
        if (deadline.Expired())
            return condition();
        std::this_thread::sleep_for(interval);
    }
    return true;
}

// How long Eventually waits unless told: generous for a loaded machine.
inline constexpr std::chrono::seconds kEventuallyLimit{20};

// WaitUntil as an assertion whose failure names `what`. It polls every 20 ms: its checks
// usually ask another process or the X server.
template <class Check>
::testing::AssertionResult Eventually(Check check, const std::string& what,
                                      Deadline deadline = kEventuallyLimit)
{
    if (WaitUntil(check, deadline, std::chrono::milliseconds(20)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "timed out waiting for " << what;
}

}  // namespace zyl::test
