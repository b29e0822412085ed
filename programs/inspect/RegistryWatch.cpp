/*
 * Polls the registry on a thread of its own and posts the list of process ids to the target
 * looper, the first time even if it is empty and then when it differs from the last list
 * delivered.
 */
#include "RegistryWatch.h"

#include <vector>

#include "messaging/AppRegistry.h"
#include "messaging/Looper.h"
#include "messaging/Message.h"

namespace zyl::vantrel {

RegistryWatch::RegistryWatch(zyl::Looper* target) : fTarget(target)
{
    fThread = std::thread(&RegistryWatch::Run, this);
}

RegistryWatch::~RegistryWatch()
{
    {
        std::lock_guard<std::mutex> lock(fLock);
        fStopping = true;
    }
    fWake.notify_all();
    fThread.join();
}

void RegistryWatch::Run()
{
    zyl::AppRegistry registry;
    std::vector<pid_t> last;
    bool first = true;
    std::unique_lock<std::mutex> lock(fLock);
    while (!fStopping) {
        // Let go while reading and posting, so the destructor can set fStopping meanwhile; held
        // again for the wait, so that its wake-up cannot be missed.
        lock.unlock();
        std::vector<pid_t> now;
        if (registry.GetAppList(&now) == zyl::kOk && (first || now != last)) {
            zyl::Message msg(kAppsChanged);
            bool ok = true;
            for (pid_t pid : now)
                ok = ok && msg.AddInt32("pid", int32_t(pid)) == zyl::kOk;
            // A full queue loses this list; the next change, or the next poll, sends it again.
            if (ok && fTarget->PostMessage(std::move(msg)) == zyl::kOk) {
                last = now;
                first = false;
            }
        }
        lock.lock();
        fWake.wait_for(lock, kPollInterval, [this] { return fStopping; });
    }
}

}  // namespace zyl::vantrel
