// What the benchmarks share: timing and medians, counting arguments, a private runtime directory,
// starting and stopping child processes, reading their memory, and the raw Unix-socket floor (a server process at the other end of a
// socket pair) they measure the platform against.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "messaging/Message.h"

namespace bench {

using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d);

// The middle value (the upper one of an even count); 0 for none.
double Median(std::vector<double> values);

// A whole decimal number from `min` to `max`, nothing else.
bool ParseInt(const char* text, long min, long max, int* out);
// A whole decimal number from 1 to `max`, nothing else.
bool ParseCount(const char* text, long max, int* out);

// Whether the arguments ask for the usage (--help or -h, anywhere).
bool WantsHelp(int argc, char** argv);

// What a bench's command line asks for.
enum class Parsed { kRun, kHelp, kBad };

// One option of a bench's command line: a flag (no `parse`), set by its presence, or an option
// whose value is the next argument, read by `parse` (false: refused; the error then says the
// option wants `wants`).
struct Option {
    const char* name;
    std::function<bool(const char* value)> parse;
    std::string wants;
    bool* flag = nullptr;
};
// A whole number from `min` to `max` ("a count from 1 to N" when `min` is 1).
Option IntOption(const char* name, long min, long max, int* out);
// A comma-separated list of whole numbers from `min` to `max` each, none empty.
Option IntListOption(const char* name, long min, long max, std::vector<int>* out);
Option FlagOption(const char* name, bool* out);

// Reads the arguments against `options`: kHelp when they ask for the usage; kBad, said on
// stderr as "PROGRAM: why", for an unknown argument or a value refused; else kRun.
Parsed ParseArguments(int argc, char** argv, const char* program,
                      const std::vector<Option>& options);
// Prints the usage for kHelp (to stdout) and kBad (to stderr) and gives the exit status to end
// with, 0 or 2; -1 for kRun.
int UsageStatus(Parsed parsed, const char* usage);

// Makes a fresh directory from `pattern` (ending in XXXXXX) and points XDG_RUNTIME_DIR at it,
// so that every application the bench starts registers there. False, with errno set, when the
// directory cannot be made.
bool EnterPrivateRuntimeDir(std::string pattern, std::string* dir);

// How a bench begins: prints the usage where `parsed` asks for it, else enters a private runtime
// directory made from `pattern`, saying "`failure`: <the error>" on stderr when it cannot. The
// exit status to end with (0, 1 or 2), or -1 to go on with *dir set.
int Begin(Parsed parsed, const char* usage, std::string pattern, const char* failure,
          std::string* dir);
// The same for the bench `program`: its directory is /tmp/PROGRAM-XXXXXX, and a failure is
// said as "PROGRAM: cannot make a runtime directory: <the error>".
int Begin(Parsed parsed, const char* usage, const char* program, std::string* dir);

// Starts a peer application, with the signature given, in a child process that dies with the
// bench; it runs its loop until it is asked to quit or stopped.
pid_t StartPeerApplication(const char* signature);

// Waits until at least `count` applications are registered; false when `limit` passes first.
bool WaitRegistered(size_t count, std::chrono::seconds limit);

// Waits for every child to end, killing the ones still running after `limit`, all together.
void ReapChildren(const std::vector<pid_t>& children, std::chrono::milliseconds limit);

// Starts the program args[0] in a child that dies with the bench, with `env` ("NAME=value")
// added to its environment; its input and output go to /dev/null.
pid_t Spawn(const std::vector<std::string>& args, const char* env = nullptr);
// How long a child asked to end may take before it is killed: far past any clean stop.
constexpr std::chrono::milliseconds kStopLimit = std::chrono::seconds(10);
// Asks every child to end (SIGTERM), reaps them as ReapChildren does, and empties the list.
void StopAll(std::vector<pid_t>& pids, std::chrono::milliseconds limit = kStopLimit);
// How a bench ends: stops its children as StopAll does, then removes its runtime directory.
void Finish(std::vector<pid_t>& children, const std::string& runtimeDir);

// The folder of this program, with its final '/': the programs built with it sit there.
std::string ProgramDir();
// The socket of the application `pid` in this process's runtime directory.
std::string SocketPathOf(pid_t pid);

// Removes a directory and everything below it, as far as it can.
void RemoveTree(const std::string& path);
// Writes `text` to a new file at `path`; false when any of it cannot be written.
bool WriteFile(const std::string& path, const std::string& text);
// A scripted peer's scenario: an application "Bench" of `windows` windows of `views` views.
std::string PeerScenario(int windows, int views);
// Writes that scenario to "bench.scn" in `dir`, its path in *path; false, said on stderr as
// "PROGRAM: cannot write PATH", when it cannot be written.
bool WritePeerScenario(const std::string& dir, int windows, int views, const char* program,
                       std::string* path);
// The request for an application's "Name": 'PGET' with the one direct specifier.
zyl::Message NameRequest();

// A field of /proc/PID/status counted in KiB (`field` with its colon, e.g. "VmHWM:"); -1 when
// it cannot be read.
long StatusKiB(pid_t pid, const char* field);
// Starts the process's peak resident memory (VmHWM) over.
void ResetPeakRss(pid_t pid);

// CPU time in nanoseconds that a process has used so far, all its threads together
// (from /proc, as the scheduler counts it); -1 when it cannot be read.
long long ProcessCpuNanos(pid_t pid);
// The same for the calling thread alone.
long long ThreadCpuNanos();

// Reads or writes exactly `size` bytes; false on an error or the end of the stream.
bool ReadAll(int fd, char* data, size_t size);
bool WriteAll(int fd, const char* data, size_t size);

// The raw floor's server: a child process (dying with the bench) that runs `serve` on its end
// of a Unix stream socket pair and ends when it returns.
struct RawServer {
    int fd = -1;     // the bench's end
    pid_t pid = -1;  // the server
};
bool StartRawServer(const std::function<void(int fd)>& serve, RawServer* server);
// Closes the bench's end, which ends the server, and waits for it.
void StopRawServer(RawServer* server);

}  // namespace bench
