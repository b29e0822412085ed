// Watches the registry of running applications: a thread of its own reads the list every
// kPollInterval and, when it changed, posts it to the window (what kAppsChanged, "pid" int32
// values in registry order), so applications appear and go while the window is open.
//
// Ownership and threading: owned by the window, destroyed before it; the destructor wakes and
// joins the thread at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "messaging/Codes.h"

namespace zyl {
class Looper;
}

namespace zyl::vantrel {

inline constexpr uint32_t kAppsChanged = zyl::FourCC("Iapp");

class RegistryWatch {
public:
    // Often enough that a new application shows within a moment; reading the registry's
    // small directory costs next to nothing.
    static constexpr std::chrono::milliseconds kPollInterval{500};

    explicit RegistryWatch(zyl::Looper* target);
    ~RegistryWatch();
    RegistryWatch(const RegistryWatch&) = delete;
    RegistryWatch& operator=(const RegistryWatch&) = delete;

private:
    void Run();

    zyl::Looper* fTarget;
    std::mutex fLock;
    std::condition_variable fWake;
    bool fStopping = false;
    std::thread fThread;
};

}  // namespace zyl::vantrel
