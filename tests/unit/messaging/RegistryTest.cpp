// The registry of running applications: order, entries of processes that have gone, reused
// process ids, concurrent registration.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "messaging/AppRegistry.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Files.h"
#include "testsupport/TempRuntimeDir.h"

namespace zyl {
namespace {

using namespace std::chrono_literals;

size_t CountEntryFiles(const std::string& platformDir)
{
    size_t count = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(platformDir + "/apps", ec)) {
        if (entry.path().filename().string()[0] != '.')
            ++count;
    }
    return count;
}

AppInfo InfoFor(pid_t pid, const char* signature = "application/x-vnd.Zyl-Tarn.Test")
{
    AppInfo info;
    info.pid = pid;
    info.startTime = ProcessStartTime(pid);
    info.signature = signature;
    return info;
}

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fRuntime.Ok()) << fRuntime.Error(); }

    // A live process that is not an application: its pid is what the registry checks.
    void StartSleeper(test::ChildProcess* child)
    {
        ASSERT_TRUE(child->Start("/bin/sleep", {"60"}));
        // Wait until it has become the sleep program (its start time is fixed from fork on).
        ASSERT_NE(ProcessStartTime(child->Pid()), 0u);
    }

    test::TempRuntimeDir fRuntime;
};

TEST_F(RegistryTest, ProcessStartTime)
{
    const uint64_t own = ProcessStartTime(::getpid());
    EXPECT_NE(own, 0u);
    EXPECT_EQ(own, ProcessStartTime(::getpid())) << "stable for one process";
    EXPECT_EQ(0u, ProcessStartTime(0));
    EXPECT_EQ(0u, ProcessStartTime(-1));

    // A zombie (ended, not yet reaped) runs no application; once reaped its id is free.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    EXPECT_TRUE([&] {
        for (int i = 0; i < 5000; ++i) {
            if (ProcessStartTime(child) == 0)
                return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }()) << "the zombie still counts as running";
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    EXPECT_EQ(0u, ProcessStartTime(child));
}

TEST_F(RegistryTest, EmptyWhenNothingRegistered)
{
    std::vector<pid_t> list{42};
    EXPECT_EQ(kOk, AppRegistry().GetAppList(&list));
    EXPECT_TRUE(list.empty());
}

TEST_F(RegistryTest, RegistrationOrderNotPidOrder)
{
    test::ChildProcess a, b, c;
    StartSleeper(&a);
    StartSleeper(&b);
    StartSleeper(&c);
    AppRegistry registry;
    // Registered in the order b, self, c, a.
    ASSERT_EQ(kOk, registry.Register(InfoFor(b.Pid(), "sig/b")));
    ASSERT_EQ(kOk, registry.Register(InfoFor(::getpid(), "sig/self")));
    ASSERT_EQ(kOk, registry.Register(InfoFor(c.Pid(), "sig/c")));
    ASSERT_EQ(kOk, registry.Register(InfoFor(a.Pid(), "sig/a")));
    std::vector<pid_t> list;
    ASSERT_EQ(kOk, registry.GetAppList(&list));
    EXPECT_EQ(list, (std::vector<pid_t>{b.Pid(), ::getpid(), c.Pid(), a.Pid()}));

    AppInfo info;
    ASSERT_EQ(kOk, registry.GetAppInfo(c.Pid(), &info));
    EXPECT_EQ(info.signature, "sig/c");
    EXPECT_EQ(info.startTime, ProcessStartTime(c.Pid()));
    EXPECT_EQ(kErrNameNotFound, registry.GetAppInfo(999999999, &info));

    ASSERT_EQ(kOk, registry.Unregister(::getpid()));
    ASSERT_EQ(kOk, registry.GetAppList(&list));
    EXPECT_EQ(list, (std::vector<pid_t>{b.Pid(), c.Pid(), a.Pid()}));
    EXPECT_EQ(kErrNameNotFound, registry.Unregister(::getpid()));
}

TEST_F(RegistryTest, EntryOfAGoneProcessIsLeftOutAndRemoved)
{
    test::ChildProcess gone, alive;
    StartSleeper(&gone);
    StartSleeper(&alive);
    AppRegistry registry;
    ASSERT_EQ(kOk, registry.Register(InfoFor(gone.Pid())));
    ASSERT_EQ(kOk, registry.Register(InfoFor(alive.Pid())));
    // A socket file it left behind goes with it.
    const std::string socketPath = fRuntime.PlatformDir() + "/" + std::to_string(gone.Pid()) + "-" +
                                   std::to_string(ProcessStartTime(gone.Pid())) + ".sock";
    FILE* f = std::fopen(socketPath.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    ASSERT_EQ(CountEntryFiles(fRuntime.PlatformDir()), 2u);

    gone.Kill();
    ASSERT_TRUE(gone.WaitExit(10s).has_value());  // reaped: the id is free now
    std::vector<pid_t> list;
    ASSERT_EQ(kOk, registry.GetAppList(&list));
    EXPECT_EQ(list, std::vector<pid_t>{alive.Pid()});
    EXPECT_EQ(CountEntryFiles(fRuntime.PlatformDir()), 1u) << "the stale entry file is removed";
    EXPECT_FALSE(std::filesystem::exists(socketPath)) << "the stale socket is removed";
}

TEST_F(RegistryTest, KilledButNotReapedCountsAsGone)
{
    test::ChildProcess zombie;
    StartSleeper(&zombie);
    AppRegistry registry;
    ASSERT_EQ(kOk, registry.Register(InfoFor(zombie.Pid())));
    zombie.Kill();
    std::vector<pid_t> list{1};
    for (int i = 0; i < 5000 && !list.empty(); ++i) {
        ASSERT_EQ(kOk, registry.GetAppList(&list));
        if (!list.empty())
            std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(list.empty());
}

TEST_F(RegistryTest, ReusedPidIsNotTheOldApplication)
{
    AppRegistry registry;
    AppInfo stale = InfoFor(::getpid(), "sig/old");
    stale.startTime += 1;  // an earlier process that had our id
    ASSERT_EQ(kOk, registry.Register(stale));
    ASSERT_EQ(kOk, registry.Register(InfoFor(::getpid(), "sig/new")));
    std::vector<AppInfo> infos;
    ASSERT_EQ(kOk, registry.GetAppInfoList(&infos));
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].signature, "sig/new");
    EXPECT_EQ(CountEntryFiles(fRuntime.PlatformDir()), 1u);
}

TEST_F(RegistryTest, RefusesBadEntries)
{
    AppRegistry registry;
    AppInfo info = InfoFor(::getpid());
    info.signature = "two\nlines";
    EXPECT_EQ(kErrBadValue, registry.Register(info));
    info = InfoFor(::getpid());
    info.pid = 0;
    EXPECT_EQ(kErrBadValue, registry.Register(info));
    info = InfoFor(::getpid());
    info.startTime = 0;
    EXPECT_EQ(kErrBadValue, registry.Register(info));
}

TEST_F(RegistryTest, ASequenceFileThatIsNotAPlainFileIsNotAllowed)
{
    AppRegistry registry;
    ASSERT_EQ(kOk, registry.Register(InfoFor(::getpid())));
    const std::string seq = fRuntime.PlatformDir() + "/apps.seq";
    const std::string elsewhere = fRuntime.File("elsewhere.seq");
    ASSERT_EQ(0, ::rename(seq.c_str(), elsewhere.c_str()));
    struct Case {
        const char* what;
        int (*make)(const std::string& seq, const std::string& target);
    };
    const Case cases[] = {
        {"a symbolic link", [](const std::string& s,
                               const std::string& t) { return ::symlink(t.c_str(), s.c_str()); }},
        {"a named pipe",
         [](const std::string& s, const std::string&) { return ::mkfifo(s.c_str(), 0600); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(0, c.make(seq, elsewhere));
        EXPECT_EQ(kErrNotAllowed, registry.Register(InfoFor(::getpid(), "sig/second")));
        ASSERT_EQ(0, ::unlink(seq.c_str()));
    }
    // The file the link pointed at is untouched.
    EXPECT_EQ(test::ReadFile(elsewhere).value_or(""), "1\n");
}

TEST_F(RegistryTest, GarbageFilesAreIgnored)
{
    AppRegistry registry;
    ASSERT_EQ(kOk, registry.Register(InfoFor(::getpid())));
    const std::string apps = fRuntime.PlatformDir() + "/apps/";
    for (const char* name : {"00000000000000000000", "not-a-number", "99999999999999999999"}) {
        FILE* f = std::fopen((apps + name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("garbage without numbers\n", f);
        std::fclose(f);
    }
    std::vector<pid_t> list;
    ASSERT_EQ(kOk, registry.GetAppList(&list));
    EXPECT_EQ(list, std::vector<pid_t>{::getpid()});
}

// An entry is read whole, up to its size limit: what fits is taken to the last byte, one
// byte more is not an entry.
TEST_F(RegistryTest, EntriesAreReadWholeUpToTheirLimit)
{
    constexpr size_t kLimit = 4096;  // the registry's bound on an entry file
    const std::string head =
        std::to_string(::getpid()) + " " + std::to_string(ProcessStartTime(::getpid())) + " ";
    struct Case {
        const char* what;
        size_t size;   // of the whole file
        bool newline;  // whether the file ends its line
        bool listed;
    };
    const Case cases[] = {
        {"a short line", head.size() + 10, true, true},
        {"no line end", head.size() + 10, false, true},
        {"exactly the limit", kLimit, true, true},
        {"the limit without a line end", kLimit, false, true},
        {"one byte past the limit", kLimit + 1, true, false},
        {"far past the limit", 3 * kLimit, true, false},
    };
    const std::string entry = fRuntime.PlatformDir() + "/apps/00000000000000000001";
    ASSERT_EQ(kOk, EnsureRuntimeDirectory(fRuntime.PlatformDir()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string signature(c.size - head.size() - (c.newline ? 1 : 0), 's');
        ASSERT_TRUE(test::WriteFile(entry, head + signature + (c.newline ? "\n" : "")));
        std::vector<AppInfo> infos;
        ASSERT_EQ(kOk, AppRegistry().GetAppInfoList(&infos));
        if (c.listed) {
            ASSERT_EQ(infos.size(), 1u);
            EXPECT_EQ(infos[0].pid, ::getpid());
            EXPECT_EQ(infos[0].signature, signature);
        } else {
            EXPECT_TRUE(infos.empty());
        }
        ::unlink(entry.c_str());
    }
}

// The registry's folder replaced by a link to a folder elsewhere is not read through.
TEST_F(RegistryTest, AnAppsFolderThatIsALinkIsNotAllowed)
{
    AppRegistry registry;
    ASSERT_EQ(kOk, registry.Register(InfoFor(::getpid())));
    const std::string apps = fRuntime.PlatformDir() + "/apps";
    const std::string elsewhere = fRuntime.File("elsewhere");
    ASSERT_EQ(0, ::rename(apps.c_str(), elsewhere.c_str()));
    ASSERT_EQ(0, ::symlink(elsewhere.c_str(), apps.c_str()));
    std::vector<AppInfo> infos;
    EXPECT_EQ(kErrNotAllowed, registry.GetAppInfoList(&infos));
    EXPECT_TRUE(infos.empty());
    EXPECT_EQ(kErrNotAllowed, registry.Unregister(::getpid()));
    // The entry the link leads to is left where it is.
    size_t kept = 0;
    for (const auto& e : std::filesystem::directory_iterator(elsewhere))
        kept += e.path().filename().string()[0] != '.';
    EXPECT_EQ(kept, 1u);
}

// The streamed list hands each application out before the next entry is read: one whose entry
// goes while an earlier one is being handed out is not found, and one of a process that has
// gone is left out (and removed) as in the whole list. The count comes first and covers every
// entry looked at.
TEST_F(RegistryTest, StreamedListHandsOutEachApplicationBeforeReadingTheNext)
{
    test::ChildProcess first, gone, removed, last;
    StartSleeper(&first);
    StartSleeper(&gone);
    StartSleeper(&removed);
    StartSleeper(&last);
    AppRegistry registry;
    for (test::ChildProcess* child : {&first, &gone, &removed, &last})
        ASSERT_EQ(kOk, registry.Register(InfoFor(child->Pid())));
    gone.Kill();
    ASSERT_TRUE(gone.WaitExit(10s).has_value());
    const std::string apps = fRuntime.PlatformDir() + "/apps";
    std::vector<std::string> entries;
    for (const auto& e : std::filesystem::directory_iterator(apps))
        entries.push_back(e.path().string());
    std::sort(entries.begin(), entries.end());
    ASSERT_EQ(entries.size(), 4u);

    std::vector<std::string> events;
    const status_t status = registry.ReadAppInfoList(
        [&](size_t count) { events.push_back("listed " + std::to_string(count)); },
        [&](const AppInfo& info) {
            events.push_back(info.pid == first.Pid()  ? "first"
                             : info.pid == last.Pid() ? "last"
                                                      : "other " + std::to_string(info.pid));
            if (info.pid == first.Pid())
                ::unlink(entries[2].c_str());  // the entry of `removed`, not read yet
        });
    EXPECT_EQ(kOk, status);
    EXPECT_EQ(events, (std::vector<std::string>{"listed 4", "first", "last"}));
    EXPECT_EQ(CountEntryFiles(fRuntime.PlatformDir()), 2u) << "the gone one's entry is removed";

    // A folder that may not be read hands out nothing, not even a count.
    events.clear();
    ASSERT_EQ(0, ::rename(apps.c_str(), fRuntime.File("elsewhere").c_str()));
    ASSERT_EQ(0, ::symlink(fRuntime.File("elsewhere").c_str(), apps.c_str()));
    EXPECT_EQ(kErrNotAllowed,
              registry.ReadAppInfoList([&](size_t) { events.push_back("listed"); },
                                       [&](const AppInfo&) { events.push_back("found"); }));
    EXPECT_TRUE(events.empty());
}

TEST_F(RegistryTest, ConcurrentRegistrationsGetDistinctIncreasingNumbers)
{
    constexpr int kThreads = 8;
    constexpr int kEach = 10;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            AppRegistry registry;
            for (int i = 0; i < kEach; ++i)
                EXPECT_EQ(kOk, registry.Register(InfoFor(
                                   ::getpid(), ("sig/" + std::to_string(t * 100 + i)).c_str())));
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(CountEntryFiles(fRuntime.PlatformDir()), size_t(kThreads * kEach));
    std::vector<AppInfo> infos;
    ASSERT_EQ(kOk, AppRegistry().GetAppInfoList(&infos));
    ASSERT_EQ(infos.size(), size_t(kThreads * kEach));
    // Each thread's own registrations come back in the order it made them.
    for (int t = 0; t < kThreads; ++t) {
        int last = -1;
        for (const AppInfo& info : infos) {
            const int n = std::stoi(info.signature.substr(4));
            if (n / 100 == t) {
                EXPECT_GT(n, last);
                last = n;
            }
        }
    }
}

}  // namespace
}  // namespace zyl
