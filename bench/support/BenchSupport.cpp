/*
 * Gives benchmark programs their common steps: reading the command line, starting and stopping
 * child processes, and taking measurements. A run parses its arguments, passes the outcome to
 * Begin, starts and measures children, then stops them and removes the directory. Begin points
 * XDG_RUNTIME_DIR at a fresh directory, and children inherit that setting through fork, so it has
 * to come before any child is started. The children started here ask the kernel to kill them when
 * their parent dies, so an aborted run does not leave them behind. CPU and memory figures are read
 * from /proc.
 */
#include "BenchSupport.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "messaging/AppRegistry.h"
#include "messaging/Application.h"

namespace bench {

double Micros(Clock::duration d)
{
    // A floating-point duration keeps the fraction: 1500 ns gives 1.5.
    return std::chrono::duration<double, std::micro>(d).count();
}

// Sorts its own copy, so the caller's order stays. An even count yields the upper of the two
// middle values, not their mean: {4, 1, 3, 2} gives 3. No values give 0.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Accepts the text only if strtol consumes all of it: `end == text` refuses an empty string,
// `*end` refuses "12x", and errno catches overflow of long. `*out` is written only on success, so
// a default survives a refused value. `max` must fit an int, as the result is narrowed.
bool ParseInt(const char* text, long min, long max, int* out)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < min || value > max)
        return false;
    *out = int(value);
    return true;
}

bool ParseCount(const char* text, long max, int* out)
{
    return ParseInt(text, 1, max, out);
}

// Matches at every position, even where an option expects its value, so `--browser -h` counts as a
// request for help.
bool WantsHelp(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    }
    return false;
}

// The returned parser keeps the pointer `out`, so the target must outlive the Option.
Option IntOption(const char* name, long min, long max, int* out)
{
    const std::string range = std::to_string(min) + " to " + std::to_string(max);
    return {name, [=](const char* value) { return ParseInt(value, min, max, out); },
            min == 1 ? "a count from " + range : "a whole number from " + range};
}

Option IntListOption(const char* name, long min, long max, std::vector<int>* out)
{
    const auto parse = [=](const char* value) {
        // Drops the default list, so given numbers replace it instead of adding to it. After a
        // refusal the list holds the items before the bad one.
        out->clear();
        const std::string list = value;
        for (size_t start = 0;;) {
            const size_t comma = list.find(',', start);
            int n = 0;
            // For "0,50" the first pass takes "0" and moves start to 2; the second finds no comma,
            // and substr cuts the huge count to the end, giving "50". An empty item, as in "1,,2"
            // or after a trailing comma, is refused by ParseInt.
            if (!ParseInt(list.substr(start, comma - start).c_str(), min, max, &n))
                return false;
            out->push_back(n);
            if (comma == std::string::npos)
                return true;
            start = comma + 1;
        }
    };
    return {name, parse,
            "a comma-separated list of numbers from " + std::to_string(min) + " to " +
                std::to_string(max)};
}

Option FlagOption(const char* name, bool* out)
{
    // The null parser marks an option without a value; ParseArguments then sets the flag instead
    // of reading another argument.
    return {name, nullptr, "", out};
}

// Help is looked for first, so it wins over bad arguments elsewhere. Values are stored as they are
// met: a repeated option keeps its last value, and kBad may leave earlier options already changed.
Parsed ParseArguments(int argc, char** argv, const char* program,
                      const std::vector<Option>& options)
{
    if (WantsHelp(argc, argv))
        return Parsed::kHelp;
    for (int i = 1; i < argc; ++i) {
        const Option* option = nullptr;
        for (const Option& o : options) {
            if (std::strcmp(argv[i], o.name) == 0)
                option = &o;
        }
        if (!option) {
            std::fprintf(stderr, "%s: unknown argument: %s\n", program, argv[i]);
            return Parsed::kBad;
        }
        if (!option->parse) {
            *option->flag = true;
            continue;
        }
        if (i + 1 >= argc || !option->parse(argv[i + 1])) {
            std::fprintf(stderr, "%s: %s wants %s\n", program, option->name, option->wants.c_str());
            return Parsed::kBad;
        }
        ++i;  // its value
    }
    return Parsed::kRun;
}

// A result of 0 or more is the exit status to end with; -1 tells the caller to go on.
int UsageStatus(Parsed parsed, const char* usage)
{
    switch (parsed) {
    case Parsed::kHelp:
        std::fputs(usage, stdout);
        return 0;
    case Parsed::kBad:
        std::fputs(usage, stderr);
        return 2;
    case Parsed::kRun:
        break;
    }
    return -1;
}

// Takes the pattern by value because mkdtemp overwrites its trailing X's with the name it made. On
// failure neither `*dir` nor the environment changes.
bool EnterPrivateRuntimeDir(std::string pattern, std::string* dir)
{
    if (!::mkdtemp(pattern.data()))
        return false;
    *dir = pattern;
    ::setenv("XDG_RUNTIME_DIR", dir->c_str(), 1);
    return true;
}

int Begin(Parsed parsed, const char* usage, std::string pattern, const char* failure,
          std::string* dir)
{
    if (const int status = UsageStatus(parsed, usage); status >= 0)
        return status;
    if (!EnterPrivateRuntimeDir(std::move(pattern), dir)) {
        std::fprintf(stderr, "%s: %s\n", failure, std::strerror(errno));
        return 1;
    }
    return -1;
}

int Begin(Parsed parsed, const char* usage, const char* program, std::string* dir)
{
    const std::string failure = std::string(program) + ": cannot make a runtime directory";
    return Begin(parsed, usage, std::string("/tmp/") + program + "-XXXXXX", failure.c_str(), dir);
}

pid_t StartPeerApplication(const char* signature)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        {
            // The inner block destroys the application before _exit, which runs no destructors.
            zyl::Application app(signature);
            if (app.InitCheck() != zyl::kOk)
                ::_exit(2);
            // It only refuses a loop that already runs.
            (void)app.Run();
        }
        ::_exit(0);
    }
    return child;
}

// Succeeds on at least `count` applications, so others registered in the same runtime directory
// count too.
bool WaitRegistered(size_t count, std::chrono::seconds limit)
{
    const auto deadline = Clock::now() + limit;
    std::vector<pid_t> list;
    while (Clock::now() < deadline) {
        if (zyl::AppRegistry().GetAppList(&list) == zyl::kOk && list.size() >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// All children share one deadline, so the wait does not grow by `limit` for each. A child is
// polled before the clock is checked, so one that ended in time is reaped, not killed, even if its
// turn comes late.
void ReapChildren(const std::vector<pid_t>& children, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    for (pid_t pid : children) {
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
}

// The first argument is the program's path, as execv does not search PATH. Standard error stays
// open for the child's messages, and a failed exec ends it with status 127. `env`, if given, is
// one NAME=value string.
pid_t Spawn(const std::vector<std::string>& args, const char* env)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    if (env)
        putenv(const_cast<char*>(env));
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

void StopAll(std::vector<pid_t>& pids, std::chrono::milliseconds limit)
{
    // Signals everyone before waiting, so the children shut down side by side within the one
    // limit.
    for (pid_t pid : pids)
        kill(pid, SIGTERM);
    ReapChildren(pids, limit);
    // Reaped pids may be reused by the system, so they must not be signalled again.
    pids.clear();
}

void Finish(std::vector<pid_t>& children, const std::string& runtimeDir)
{
    // The children go first, so they cannot add files to a directory being removed.
    StopAll(children);
    RemoveTree(runtimeDir);
}

std::string ProgramDir()
{
    std::string self(4096, '\0');
    const ssize_t len = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    self.resize(len > 0 ? size_t(len) : 0);
    // Keeps the trailing slash, so callers append a bare program name: "/a/b" gives "/a/". If
    // readlink failed, rfind returns npos, npos + 1 wraps to 0, and the result is empty.
    return self.substr(0, self.rfind('/') + 1);
}

std::string SocketPathOf(pid_t pid)
{
    return zyl::internal::SocketPathFor(zyl::RuntimeDirectory(), pid, zyl::ProcessStartTime(pid));
}

void RemoveTree(const std::string& path)
{
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            std::string child = path + "/" + name;
            struct stat st;
            // lstat does not follow links, so a link to a directory is unlinked itself and its
            // target's contents stay.
            if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                RemoveTree(child);
            else
                unlink(child.c_str());
        }
        closedir(d);
    }
    rmdir(path.c_str());
}

bool WriteFile(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first so that the file is closed even after a short write; it also flushes, so
    // its failure means lost data.
    return std::fclose(f) == 0 && ok;
}

// Writes 1 + windows * (1 + views) lines: 2 windows of 3 views give 9. View numbers restart in
// each window.
std::string PeerScenario(int windows, int views)
{
    std::string text = "app \"Bench\"\n";
    for (int w = 0; w < windows; ++w) {
        text += "window \"Window " + std::to_string(w) + "\"\n";
        for (int v = 0; v < views; ++v)
            text += "  view \"view " + std::to_string(v) + "\"\n";
    }
    return text;
}

bool WritePeerScenario(const std::string& dir, int windows, int views, const char* program,
                       std::string* path)
{
    *path = dir + "/bench.scn";
    if (WriteFile(*path, PeerScenario(windows, views)))
        return true;
    std::fprintf(stderr, "%s: cannot write %s\n", program, path->c_str());
    return false;
}

zyl::Message NameRequest()
{
    zyl::Message request(zyl::kGetProperty);
    // A fixed name in a fresh message cannot fail.
    (void)request.AddSpecifier("Name");
    return request;
}

// `field` must include the colon, because stol needs the number to come next: with "VmHWM:", the
// line "VmHWM:  5124 kB" gives 5124. Returns -1 if the process is gone or has no such line.
long StatusKiB(pid_t pid, const char* field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, length, field) == 0)
            return std::stol(line.substr(length));
    }
    return -1;
}

void ResetPeakRss(pid_t pid)
{
    // Writing 5 to clear_refs resets the peak.
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

// A stream may deliver fewer bytes than asked for, hence the loop. End of stream before `size`
// bytes is a failure, like an error.
bool ReadAll(int fd, char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// `fd` must be a socket, since send refuses other descriptors.
bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        // A server gone early is an error here, not a signal that ends the bench.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool StartRawServer(const std::function<void(int fd)>& serve, RawServer* server)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(fds[0]);
        // The child has closed its copy of the parent's end, so `serve` sees end of stream once
        // the parent closes; it must return then, or StopRawServer waits forever.
        serve(fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    server->fd = fds[0];
    server->pid = child;
    return true;
}

// Closing comes before waiting: the end of stream is what tells the server to finish, and no
// signal is sent.
void StopRawServer(RawServer* server)
{
    if (server->fd >= 0)
        ::close(server->fd);
    if (server->pid > 0)
        ::waitpid(server->pid, nullptr, 0);
    *server = RawServer();
}

namespace {

// The first number of a schedstat file: time spent running, in nanoseconds.
long long RunNanos(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return -1;
    long long ns = -1;
    if (std::fscanf(f, "%lld", &ns) != 1)
        ns = -1;
    std::fclose(f);
    return ns;
}

}  // namespace

// Sums the threads alive now. The time of an ended thread drops out, so a later total can be
// smaller than an earlier one. Returns -1 if the task directory cannot be opened.
long long ProcessCpuNanos(pid_t pid)
{
    // Per thread: the process's own file counts its first thread only.
    std::error_code error;
    std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", error);
    if (error)
        return -1;
    long long total = 0;
    for (const auto& task : it) {
        const long long ns = RunNanos(task.path().string() + "/schedstat");
        if (ns >= 0)
            total += ns;  // a thread that just ended no longer counts
    }
    return total;
}

long long ThreadCpuNanos()
{
    return RunNanos("/proc/thread-self/schedstat");
}

}  // namespace bench
