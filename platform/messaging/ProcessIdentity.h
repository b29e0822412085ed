// Who this process is: its id and start time, which name its socket and tell it apart from
// an earlier process with the same id. Both are asked for on every send, so both are cached
// (and renewed in a forked child).
#pragma once

#include <cstdint>

#include <sys/types.h>

namespace zyl::internal {

// This process's id, cached (and renewed in a forked child): a send asks for it every time.
pid_t CurrentPid();

// This process's start time (from /proc), cached per process id.
uint64_t OwnStartTime();

}  // namespace zyl::internal
