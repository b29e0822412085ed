// Small helpers shared by the messaging unit tests.
#pragma once

#include <chrono>
#include <thread>

#include "testsupport/Deadline.h"
#include "testsupport/Files.h"
#include "testsupport/Wait.h"

namespace zyl::test {

// Counts the threads of this process once every helper thread of the runtime exists: the
// thread sanitizer starts one of its own with the first thread a program makes, which
// would otherwise look like a thread left behind by the code under test.
// A joined thread may still be listed for a moment while the kernel finishes it, so the
// count is taken once it holds still.
inline int SettledThreadCount()
{
    std::thread([] {}).join();
    int count = CountThreads();
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int again = CountThreads();
        if (again == count)
            break;
        count = again;
    }
    return count;
}

// Whether the thread count comes back to `expected` (a looper thread just joined may be
// listed a moment longer); one left behind keeps it higher until the deadline.
inline bool ThreadCountReturnsTo(int expected, Deadline deadline = std::chrono::seconds(2))
{
    return WaitUntil([&] { return CountThreads() == expected; }, deadline);
}

}  // namespace zyl::test
