// A blocking read of one descriptor that another thread of the process can cut short.
//
// A looper that serves one client waits for its next request in a blocking recv on that
// connection: one system call, where a poll over the connection and the looper's wake-up
// descriptor followed by a recv would be two, on the path of every request. Something posted
// to the looper meanwhile must still wake it: the poster sends the thread a signal, whose
// handler makes the descriptor non-blocking, so that the recv returns at once whether it is
// already waiting or about to start. The thread makes the descriptor blocking again after.
#pragma once

#include <sys/types.h>

namespace zyl::internal::interruptible {

// The kernel's id of the calling thread, for Wake.
pid_t CurrentThreadId();

// Calling thread: `fd` (a blocking descriptor) is the one it is about to read. False when
// the signal cannot be used in this thread (the read must then not block).
bool Arm(int fd);
// Calling thread: its read is over. `*woken` tells whether a wake-up came meanwhile; false
// (with `*woken` set) when the descriptor could not be made blocking again.
bool Disarm(bool* woken);

// Any thread: wakes thread `tid` of this process out of its read, if it has armed one.
void Wake(pid_t tid);

// The signal used (0: none, reads never block), its choice (refused once frozen, see
// Application::SetWakeSignal), and the freeze, which the first loop to run makes.
int Signal();
[[nodiscard]] bool SetSignal(int signal);
void FreezeSignal();

}  // namespace zyl::internal::interruptible
