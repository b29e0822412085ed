// Waits on the platform's registry of running applications (the one of the current
// XDG_RUNTIME_DIR, read through zyl::AppRegistry), polling until a condition holds or the
// deadline passes. Each returns a failure that says what the registry held at the end.
#pragma once

#include <cstddef>

#include <sys/types.h>

#include <gtest/gtest.h>

#include "testsupport/Deadline.h"

namespace zyl::test {

// Until exactly `count` applications are registered (0 waits for all to be gone).
::testing::AssertionResult WaitForAppCount(size_t count, Deadline deadline);
// Until the application with process id `pid` is registered.
::testing::AssertionResult WaitForApp(pid_t pid, Deadline deadline);
// Until the application with process id `pid` is no longer registered.
::testing::AssertionResult WaitForAppGone(pid_t pid, Deadline deadline);

}  // namespace zyl::test
