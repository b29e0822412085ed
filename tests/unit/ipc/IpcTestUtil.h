// Small helpers shared by the messaging unit tests.
#pragma once

#include <chrono>
#include <thread>

#include "testsupport/Deadline.h"
#include "testsupport/Files.h"

namespace zyl::test {

// Polls `condition` until it holds or the deadline passes; returns its last value.
template <class Condition>
bool WaitUntil(Condition condition, Deadline deadline)
{
    while (!condition()) {
        if (deadline.Expired())
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Counts the threads of this process once every helper thread of the runtime exists: the
// thread sanitizer starts one of its own with the first thread a program makes, which
// would otherwise look like a thread left behind by the code under test.
inline int SettledThreadCount()
{
    std::thread([] {}).join();
    return CountThreads();
}

}  // namespace zyl::test
