// The per-user runtime directory: where it is, how it is made, and which directories are
// refused.
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "messaging/AppRegistry.h"
#include "messaging/Application.h"
#include "testsupport/TempRuntimeDir.h"

namespace zyl {
namespace {

// An unprivileged user that owns nothing of ours.
constexpr uid_t kOtherUser = 65534;

// lstat does not follow a link, so a symlink would show its own mode. The mask drops the file
// type: 040700 becomes 0700. A failed lstat gives 0, which cannot pass for the expected 0700.
mode_t ModeOf(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// The variable is read again at each call, and an empty value counts as unset: user 1000 then gets
// /tmp/zyl-1000. The environment belongs to the whole process, so the last step puts rt's path
// back.
TEST(RuntimeDirTest, FollowsXdgRuntimeDirAtEachCall)
{
    test::TempRuntimeDir rt;
    ASSERT_TRUE(rt.Ok()) << rt.Error();
    EXPECT_EQ(RuntimeDirectory(), rt.Path() + "/zyl");
    ::setenv("XDG_RUNTIME_DIR", "/somewhere/else", 1);
    EXPECT_EQ(RuntimeDirectory(), "/somewhere/else/zyl");
    ::setenv("XDG_RUNTIME_DIR", "", 1);
    EXPECT_EQ(RuntimeDirectory(), "/tmp/zyl-" + std::to_string(::getuid()));
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(RuntimeDirectory(), "/tmp/zyl-" + std::to_string(::getuid()));
    ::setenv("XDG_RUNTIME_DIR", rt.Path().c_str(), 1);
}

TEST(RuntimeDirTest, CreatedPrivate)
{
    test::TempRuntimeDir rt;
    ASSERT_TRUE(rt.Ok()) << rt.Error();
    const mode_t oldMask = ::umask(0);  // the directory must be private whatever the umask
    // The status is kept and checked only after the mask is restored, because a failing ASSERT
    // returns at once and would leave later tests with umask 0.
    const status_t status = EnsureRuntimeDirectory(RuntimeDirectory());
    ::umask(oldMask);
    ASSERT_EQ(kOk, status);
    EXPECT_EQ(ModeOf(rt.PlatformDir()), 0700u);
    EXPECT_EQ(ModeOf(rt.PlatformDir() + "/apps"), 0700u);
    EXPECT_EQ(kOk, EnsureRuntimeDirectory(RuntimeDirectory()))
        << "an existing private directory is fine";
}

TEST(RuntimeDirTest, RefusesDirectoriesOthersCouldUse)
{
    struct Case {
        const char* name;
        void (*make)(const std::string& path);
    };
    // One permission bit for group or others is enough for refusal, as 0701 shows. The modes are
    // set with chmod because mkdir's argument is cut by the umask: 0770 under 022 would become
    // 0750.
    const Case cases[] = {
        {"mode 0755",
         [](const std::string& p) {
             ::mkdir(p.c_str(), 0700);
             ::chmod(p.c_str(), 0755);
         }},
        {"mode 0770",
         [](const std::string& p) {
             ::mkdir(p.c_str(), 0700);
             ::chmod(p.c_str(), 0770);
         }},
        {"mode 0701",
         [](const std::string& p) {
             ::mkdir(p.c_str(), 0700);
             ::chmod(p.c_str(), 0701);
         }},
        {"a symlink to a private directory",
         [](const std::string& p) {
             const std::string target = p + "-target";
             ::mkdir(target.c_str(), 0700);
             // The target is private itself, so the refusal must come from the link. A failing
             // ASSERT here leaves only the lambda, not the test.
             ASSERT_EQ(0, ::symlink(target.c_str(), p.c_str()));
         }},
        {"a regular file",
         [](const std::string& p) {
             FILE* f = std::fopen(p.c_str(), "w");
             ASSERT_NE(f, nullptr);
             std::fclose(f);
         }},
    };
    for (const Case& c : cases) {
        test::TempRuntimeDir rt;
        ASSERT_TRUE(rt.Ok()) << rt.Error();
        c.make(rt.PlatformDir());
        EXPECT_EQ(kErrNotAllowed, EnsureRuntimeDirectory(rt.PlatformDir())) << c.name;
        std::vector<pid_t> list;
        EXPECT_EQ(kErrNotAllowed, AppRegistry().GetAppList(&list)) << c.name;
        AppInfo info;
        info.pid = ::getpid();
        // A zero pid or start time would be refused with kErrBadValue, so real ones are given to
        // let the directory decide.
        info.startTime = ProcessStartTime(::getpid());
        EXPECT_EQ(kErrNotAllowed, AppRegistry().Register(info)) << c.name;
    }
}

TEST(RuntimeDirTest, RefusesAnotherUsersDirectory)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a directory to another user";
    test::TempRuntimeDir rt;
    ASSERT_TRUE(rt.Ok()) << rt.Error();
    ASSERT_EQ(0, ::mkdir(rt.PlatformDir().c_str(), 0700));
    // The mode stays 0700 and root could enter anyway, so only a check of the owner can refuse
    // this directory.
    ASSERT_EQ(0, ::chown(rt.PlatformDir().c_str(), kOtherUser, kOtherUser));
    EXPECT_EQ(kErrNotAllowed, EnsureRuntimeDirectory(rt.PlatformDir()));
    std::vector<pid_t> list;
    EXPECT_EQ(kErrNotAllowed, AppRegistry().GetAppList(&list));
    {
        Application app("application/x-vnd.Zyl-Tarn.Test");
        EXPECT_EQ(kErrNotAllowed, app.InitCheck());
    }
    // Its own directory with another user's "apps" folder inside is refused as well.
    test::TempRuntimeDir rt2;
    // Made properly first, so that the owner of "apps" is the one thing wrong.
    ASSERT_EQ(kOk, EnsureRuntimeDirectory(rt2.PlatformDir()));
    ASSERT_EQ(0, ::chown((rt2.PlatformDir() + "/apps").c_str(), kOtherUser, kOtherUser));
    EXPECT_EQ(kErrNotAllowed, EnsureRuntimeDirectory(rt2.PlatformDir()));
    EXPECT_EQ(kErrNotAllowed, AppRegistry().GetAppList(&list));
}

TEST(RuntimeDirTest, ParentMustExist)
{
    test::TempRuntimeDir rt;
    ASSERT_TRUE(rt.Ok()) << rt.Error();
    // Only the last part of the path may be created; a missing parent is an error, whose code is
    // left open here.
    EXPECT_NE(kOk, EnsureRuntimeDirectory(rt.Path() + "/missing/zyl"));
    EXPECT_EQ(kErrBadValue, EnsureRuntimeDirectory(""));
}

}  // namespace
}  // namespace zyl
