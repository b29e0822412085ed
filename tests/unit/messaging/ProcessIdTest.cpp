// The transport's cached process id: asked on every send, it must be renewed in a forked
// child, or the child would take itself for its parent (and its parent's handlers for its own).
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "messaging/Transport.h"

namespace zyl {
namespace {

TEST(ProcessIdTest, CachedIdIsRenewedInAForkedChild)
{
    ASSERT_EQ(internal::CurrentPid(), ::getpid());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Grandchildren too: the renewal holds for every fork, not just the first.
        const pid_t grandchild = ::fork();
        if (grandchild == 0)
            ::_exit(internal::CurrentPid() == ::getpid() ? 0 : 1);
        int status = 0;
        ::waitpid(grandchild, &status, 0);
        const bool ok =
            internal::CurrentPid() == ::getpid() && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a child saw its parent's id";
    EXPECT_EQ(internal::CurrentPid(), ::getpid());
}

}  // namespace
}  // namespace zyl
