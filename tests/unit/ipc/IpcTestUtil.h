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
inline int SettledThreadCount()
{
    std::thread([] {}).join();
    return CountThreads();
}

}  // namespace zyl::test
