// Whether an application that has not answered for a while is at work or stopped. A toolkit
// builds one large reply (the whole cache, the matches of a collection) in its main loop and
// answers nothing else until it is done, so silence on the bus alone cannot tell an application
// that is busy from one that is stopped or hung. The process itself can: one that runs, waits
// for the processor or has used processor time since the last look is at work; one that is
// stopped, sleeps without using the processor, or has gone is not.
//
// Threading: an Activity is used by one thread at a time (its owner's).
// Ownership: it holds nothing but the process id and the last reading.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <gio/gio.h>
#include <sys/types.h>

namespace zyl::atspi {

// How long an application may send nothing while its process is not at work either before it is
// taken to have stopped, hung or gone ("does not respond"): well inside the 250 ms a client is
// promised.
constexpr auto kNoProgressLimit = std::chrono::milliseconds(200);

class Activity {
public:
    // `pid` 0: not known (another process namespace, a bus that does not tell): never at work,
    // which leaves the caller's deadline as it was.
    explicit Activity(pid_t pid = 0);

    // Whether the process is at work: running or waiting for the processor or a disk now, or
    // it has used processor time since the previous call (or Mark). A stopped process is not,
    // whatever it did before it stopped.
    bool AtWork();
    // Starts a new period for AtWork's "since".
    void Mark();

    pid_t Pid() const { return fPid; }

private:
    struct Reading {
        char state = 0;      // as /proc shows it; 0 when it could not be read
        uint64_t ticks = 0;  // processor time used, user and system, in clock ticks
    };
    Reading Read() const;

    pid_t fPid;
    uint64_t fLastTicks = 0;
};

// The process id of the bus peer `name`, asked of the bus daemon (which answers at once, whatever
// the peer does); 0 when it cannot tell.
pid_t PeerPid(GDBusConnection* connection, const std::string& name);

}  // namespace zyl::atspi
