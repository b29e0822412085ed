// A handler in a looper of its own that records the messages it gets, with the thread that
// handled each, so tests can check where the toolkit delivered something.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "messaging/Looper.h"
#include "messaging/Message.h"

namespace zyl::test {

class Recorder : public Handler {
public:
    struct Entry {
        Message msg;
        std::thread::id thread;
        bool inLoopThread = false;  // handled in its looper's own thread
    };

    Recorder() : Handler("recorder") {}

    void MessageReceived(Message* msg) override
    {
        std::lock_guard<std::mutex> lock(fLock);
        fEntries.push_back({Message(*msg), std::this_thread::get_id(),
                            GetLooper() && GetLooper()->IsLoopThread()});
        fChanged.notify_all();
    }

    // Waits until at least `count` messages arrived; false at the deadline.
    bool WaitFor(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        std::unique_lock<std::mutex> lock(fLock);
        return fChanged.wait_for(lock, timeout, [&] { return fEntries.size() >= count; });
    }
    std::vector<Entry> Entries()
    {
        std::lock_guard<std::mutex> lock(fLock);
        return fEntries;
    }

private:
    std::mutex fLock;
    std::condition_variable fChanged;
    std::vector<Entry> fEntries;
};

// A running looper holding one Recorder; stops and frees both on destruction.
class RecorderLooper {
public:
    RecorderLooper() : fLooper(new Looper("recorder looper"))
    {
        fLooper->AddHandler(&fRecorder);
        EXPECT_EQ(kOk, fLooper->Run());
    }
    ~RecorderLooper()
    {
        fLooper->Lock();
        fLooper->RemoveHandler(&fRecorder);
        fLooper->Unlock();
        fLooper->Quit();  // from this thread: waits for the loop to end
        delete fLooper;
    }
    Recorder* Target() { return &fRecorder; }
    Looper* GetLooper() { return fLooper; }

private:
    Recorder fRecorder;
    Looper* fLooper;
};

}  // namespace zyl::test
