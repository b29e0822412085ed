// The registry of the running applications of the current user, kept as files in the
// per-user runtime directory. Entries come back in the order the applications registered;
// an entry whose process has gone (crashed, killed) is left out and removed, and a process
// id reused by a newer process is not mistaken for the old application.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "messaging/Codes.h"

namespace zyl {

struct AppInfo {
    pid_t pid = 0;
    uint64_t startTime = 0;  // the process's start time, telling apart reused ids
    std::string signature;
};

class AppRegistry {
public:
    // The registry in the runtime directory of RuntimeDirectory().
    AppRegistry();
    explicit AppRegistry(std::string runtimeDir);

    // Fills `list` with the process ids of every running application, in registration order.
    [[nodiscard]] status_t GetAppList(std::vector<pid_t>* list) const;
    [[nodiscard]] status_t GetAppInfoList(std::vector<AppInfo>* list) const;
    // The same list, handed out as it is read, for a caller that starts on the first
    // applications while the rest are still being read: `listed` is told once how many
    // entries there are to look at (no more applications than that are found), then `found`
    // gets each running application in registration order as soon as it is checked. On an
    // error status nothing was found.
    [[nodiscard]] status_t
    ReadAppInfoList(const std::function<void(size_t entries)>& listed,
                    const std::function<void(const AppInfo& info)>& found) const;
    [[nodiscard]] status_t GetAppInfo(pid_t pid, AppInfo* info) const;

    // Used by Application.
    [[nodiscard]] status_t Register(const AppInfo& info);
    [[nodiscard]] status_t Unregister(pid_t pid);

    const std::string& Directory() const { return fDir; }

private:
    std::string fDir;
};

// The per-user runtime directory: $XDG_RUNTIME_DIR/zyl, or /tmp/zyl-<uid> when that variable
// is unset. EnsureRuntimeDirectory creates it with mode 0700 and refuses (kErrNotAllowed) a
// directory owned by another user or open to others.
std::string RuntimeDirectory();
[[nodiscard]] status_t EnsureRuntimeDirectory(const std::string& dir);

// The start time of a process (from /proc), or 0 if it is not running.
uint64_t ProcessStartTime(pid_t pid);

namespace internal {
// The socket of the application with this process id and start time, in the runtime
// directory beside the registry's entries.
std::string SocketPathFor(const std::string& runtimeDir, pid_t pid, uint64_t startTime);
}  // namespace internal

}  // namespace zyl
