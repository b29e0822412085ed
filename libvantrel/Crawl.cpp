#include "Crawl.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <unistd.h>

#include "RequestTimeout.h"
#include "messaging/AppRegistry.h"
#include "messaging/Codes.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"

namespace zyl::vantrel {

using zyl::Message;
using zyl::Messenger;

namespace {

using Clock = std::chrono::steady_clock;

// The text of the marker that the total bound leaves.
std::string TotalCutText(const CrawlBounds& bounds)
{
    return "… (truncated: at most " + std::to_string(bounds.entries) + " entries in all)";
}

// What one application's crawl yields.
struct Outline {
    std::vector<CrawlEntry> entries;
    bool overTotal = false;  // ended by the total bound: its last entry is TotalCutText's marker
};

// The entries listed so far by each application's crawl, for the total bound. The outline takes
// the applications' entries in registry order, so once the applications up to and including
// this one have listed the total bound, nothing more of this one can be in it: its crawl stops
// there, the same entry whether the others ran before it or beside it.
class TotalBudget {
public:
    // `crawlsAtOnce`: the most applications crawled at the same time.
    TotalBudget(size_t apps, size_t bound, size_t crawlsAtOnce)
        : fListed(apps), fBound(bound), fSlack(kCountBatch * crawlsAtOnce)
    {
    }

    // The application `app` has listed `listed` entries (its crawl alone counts them).
    void Count(size_t app, size_t listed)
    {
        fListed[app].count.store(listed, std::memory_order_relaxed);
        if (listed % kCountBatch == 0)
            fAll.fetch_add(kCountBatch, std::memory_order_relaxed);
    }

    // The crawl of `app` has ended with `listed` entries: what its last batch left out of the
    // shared count goes in.
    void Close(size_t listed) { fAll.fetch_add(listed % kCountBatch, std::memory_order_relaxed); }

    bool Spent(size_t app) const
    {
        // The shared count lags each crawl under way by less than a batch, so with the slack
        // it is an upper bound of the sum up to `app`, and cheap.
        if (fAll.load(std::memory_order_relaxed) + fSlack < fBound)
            return false;
        size_t upTo = 0;
        for (size_t j = 0; j <= app; ++j)
            upTo += fListed[j].count.load(std::memory_order_relaxed);
        return upTo >= fBound;
    }

private:
    // Entries one crawl lists between two updates of the shared count: the threads of an
    // overlapped crawl would otherwise contend for its cache line at every entry.
    static constexpr size_t kCountBatch = 32;

    // Apart, so that crawls of neighbouring applications do not share a cache line.
    struct alignas(64) Slot {
        std::atomic<size_t> count{0};
    };

    std::vector<Slot> fListed;
    const size_t fBound;
    const size_t fSlack;
    std::atomic<size_t> fAll{0};  // every application's entries, counted in whole batches
};

// One application's crawl in progress: appends to its outline and checks the bounds before each
// request.
class AppOutline {
public:
    AppOutline(Outline* out, TotalBudget* total, size_t app, const CrawlBounds& bounds)
        : fOut(out), fTotal(total), fApp(app), fBounds(bounds),
          fEnd(Clock::now() + std::chrono::microseconds(bounds.timePerAppUs))
    {
    }
    ~AppOutline() { fTotal->Close(fListed); }
    AppOutline(const AppOutline&) = delete;
    AppOutline& operator=(const AppOutline&) = delete;

    // True when an entry at `level` may still be asked for; otherwise marks why it may not
    // (once) and returns false, and the crawl of this application ends.
    bool MayAsk(uint32_t level)
    {
        if (fCut)
            return false;
        if (fListed >= fBounds.entriesPerApp)
            return Cut(level, "… (truncated: at most " + std::to_string(fBounds.entriesPerApp) +
                                  " entries of one application)");
        if (fTotal->Spent(fApp)) {
            fOut->overTotal = true;
            return Cut(level, TotalCutText(fBounds));
        }
        if (Clock::now() >= fEnd)
            return Cut(level, "… (incomplete: the application took more than " +
                                  std::to_string(fBounds.timePerAppUs / 1'000'000) + " s)");
        return true;
    }

    // A count of `count` children of which at most `max` are asked for: marked at `level`,
    // after the last child listed, when it is larger.
    void MarkCount(uint32_t level, int32_t count, int32_t max, const char* what)
    {
        if (count > max && !fCut) {
            fOut->entries.push_back({"… (truncated: " + std::to_string(count) + " " + what +
                                         ", the first " + std::to_string(max) + " listed)",
                                     level, true});
        }
    }

    void Append(const char* text, uint32_t level)
    {
        fOut->entries.push_back({text, level, false});
        ++fListed;
        fTotal->Count(fApp, fListed);
    }

    const CrawlBounds& Bounds() const { return fBounds; }

private:
    bool Cut(uint32_t level, std::string why)
    {
        fOut->entries.push_back({std::move(why), level, true});
        fCut = true;
        return false;
    }

    Outline* fOut;
    TotalBudget* fTotal;
    const size_t fApp;
    const CrawlBounds& fBounds;
    const Clock::time_point fEnd;
    size_t fListed = 0;
    bool fCut = false;
};

// One synchronous request with both time-outs of kRequestTimeoutUs: an application that answers
// nothing costs two seconds, and the crawl then moves on. `reply` is replaced by the answer.
bool Ask(const Messenger& app, const Message& request, Message* reply)
{
    return app.SendMessage(request, reply, kRequestTimeoutUs, kRequestTimeoutUs) == zyl::kOk;
}

// A request whose answer is a string "result": false when the send fails or the reply holds none
// (of that type); `text` then points into `reply`.
bool AskForString(const Messenger& app, const Message& request, Message* reply, const char** text)
{
    return Ask(app, request, reply) && reply->FindString(zyl::kResultField, 0, text) == zyl::kOk;
}

// The same for a 32-bit integer "result", a count.
bool AskForCount(const Messenger& app, const Message& request, Message* reply, int32_t* count)
{
    return Ask(app, request, reply) && reply->FindInt32(zyl::kResultField, 0, count) == zyl::kOk;
}

// The five requests, built anew. Specifiers go innermost first: the property, then the containers outwards.
// Fixed names and indexes in a fresh message cannot fail.
Message NameRequest()
{
    Message request(zyl::kGetProperty);
    (void)request.AddSpecifier("Name");
    return request;
}

Message WindowCountRequest()
{
    Message request(zyl::kCountProperties);
    (void)request.AddSpecifier("Window");
    return request;
}

Message TitleRequest(int32_t w)
{
    Message request(zyl::kGetProperty);
    (void)request.AddSpecifier("Title");
    (void)request.AddSpecifier("Window", w);
    return request;
}

Message ViewCountRequest(int32_t w)
{
    Message request(zyl::kCountProperties);
    (void)request.AddSpecifier("View");
    (void)request.AddSpecifier("Window", w);
    return request;
}

Message ViewNameRequest(int32_t v, int32_t w)
{
    Message request(zyl::kGetProperty);
    (void)request.AddSpecifier("InternalName");
    (void)request.AddSpecifier("View", v);
    (void)request.AddSpecifier("Window", w);
    return request;
}

// The requests of one crawling thread, kept for the applications it crawls next: every
// application gets the same ones, and building a request costs more than sending it (each
// specifier is a message of its own). What is kept is bounded; a request past it is built anew.
class Requests {
public:
    const Message& Name() const { return fName; }
    const Message& WindowCount() const { return fWindowCount; }

    const Message& Title(int32_t w)
    {
        if (w >= kKeptWindows)
            return fScratch = TitleRequest(w);
        while (int32_t(fTitles.size()) <= w)
            fTitles.push_back(TitleRequest(int32_t(fTitles.size())));
        return fTitles[size_t(w)];
    }

    const Message& ViewCount(int32_t w)
    {
        if (w >= kKeptWindows)
            return fScratch = ViewCountRequest(w);
        while (int32_t(fViewCounts.size()) <= w)
            fViewCounts.push_back(ViewCountRequest(int32_t(fViewCounts.size())));
        return fViewCounts[size_t(w)];
    }

    const Message& ViewName(int32_t v, int32_t w)
    {
        if (w >= kKeptWindows || v >= kKeptViews)
            return fScratch = ViewNameRequest(v, w);
        if (int32_t(fViewNames.size()) <= w)
            fViewNames.resize(size_t(w) + 1);
        std::vector<Message>& names = fViewNames[size_t(w)];
        while (int32_t(names.size()) <= v)
            names.push_back(ViewNameRequest(int32_t(names.size()), w));
        return names[size_t(v)];
    }

private:
    // Requests kept: the first windows and the first views of each, where almost every
    // application's fit; a few hundred small messages a thread at most.
    static constexpr int32_t kKeptWindows = 16;
    static constexpr int32_t kKeptViews = 32;

    const Message fName = NameRequest();
    const Message fWindowCount = WindowCountRequest();
    std::vector<Message> fTitles;
    std::vector<Message> fViewCounts;
    std::vector<std::vector<Message>> fViewNames;
    Message fScratch;  // a request past what is kept, until the next one
};

// One application, as the browser's steps say: its name (nothing is listed without one), its
// window count, and for each window its title and view count and each view's name.
void CrawlApplication(pid_t pid, Requests* requests, AppOutline* out)
{
    const Messenger app(pid);
    // One reply message receives every answer in turn.
    Message reply;
    const char* text = nullptr;

    if (!out->MayAsk(kAppLevel) || !AskForString(app, requests->Name(), &reply, &text))
        return;
    out->Append(text, kAppLevel);

    int32_t windows = 0;
    if (!out->MayAsk(kWindowLevel) || !AskForCount(app, requests->WindowCount(), &reply, &windows))
        return;

    const CrawlBounds& bounds = out->Bounds();
    for (int32_t w = 0; w < std::min(windows, bounds.windows); ++w) {
        if (!out->MayAsk(kWindowLevel))
            return;
        if (!Ask(app, requests->Title(w), &reply))
            continue;
        // A window without a title entry still gets its views listed.
        if (reply.FindString(zyl::kResultField, 0, &text) == zyl::kOk)
            out->Append(text, kWindowLevel);

        int32_t views = 0;
        if (!out->MayAsk(kViewLevel) || !AskForCount(app, requests->ViewCount(w), &reply, &views))
            continue;

        int32_t v = 0;
        for (; v < std::min(views, bounds.views); ++v) {
            if (!out->MayAsk(kViewLevel) ||
                !AskForString(app, requests->ViewName(v, w), &reply, &text))
                break;
            out->Append(text, kViewLevel);
        }
        // Marked only when every view up to the bound was listed: one that failed ends its
        // siblings' listing, as it always does.
        if (v == bounds.views)
            out->MarkCount(kViewLevel, views, bounds.views, "views");
    }
    out->MarkCount(kWindowLevel, windows, bounds.windows, "windows");
}

// One crawl: the applications as they are listed, the threads that crawl them, and their
// outlines. The listing thread (the caller) hands over the applications in registry order;
// up to `atOnce` - 1 helper threads crawl them meanwhile, started as there is work for them,
// and the caller joins them once the list is complete, so that at most `atOnce` applications
// are asked at once.
class CrawlRun {
public:
    CrawlRun(int atOnce, const CrawlBounds& bounds)
        : fMaxHelpers(size_t(std::max(atOnce, 1) - 1)), fBounds(bounds)
    {
    }
    ~CrawlRun()
    {
        End();
        JoinHelpers();
    }
    CrawlRun(const CrawlRun&) = delete;
    CrawlRun& operator=(const CrawlRun&) = delete;

    // Once, before any Found: the most applications the list can hold.
    void Listed(size_t count)
    {
        fApps.assign(count, 0);
        fOutlines = std::vector<Outline>(count);
        fTotal = std::make_unique<TotalBudget>(count, fBounds.entries, fMaxHelpers + 1);
    }

    // The next application in registry order: crawled from a helper (this process's own one
    // from the calling thread, at the end; see the header).
    void Found(pid_t pid)
    {
        if (fFound == fApps.size())
            return;  // more than Listed said: left out rather than stored out of bounds
        const size_t i = fFound++;
        fApps[i] = pid;
        if (pid == fSelf)
            fOwn.push_back(i);
        bool wake = false;
        {
            std::lock_guard<std::mutex> guard(fLock);
            fPublished.store(fFound, std::memory_order_release);
            wake = fWaiting > 0;
        }
        if (wake)
            fMore.notify_all();
        if (pid != fSelf && fHelpers.size() < fMaxHelpers)
            StartHelper();
    }

    // The list is complete: the calling thread crawls this process's own application and
    // then the rest with the helpers, and returns the outline in registry order.
    std::vector<CrawlEntry> Finish()
    {
        End();
        if (!fOwn.empty()) {
            Requests requests;
            for (size_t i : fOwn)
                Crawl(i, &requests);
        }
        Work();
        JoinHelpers();
        return Assemble();
    }

private:
    static constexpr size_t kNone = SIZE_MAX;

    // No more applications come: helpers waiting for one stop.
    void End()
    {
        {
            std::lock_guard<std::mutex> guard(fLock);
            fEnded = true;
        }
        fMore.notify_all();
    }

    void StartHelper()
    {
        try {
            fHelpers.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // No thread to be had: fewer applications are asked at once, and none is left out,
            // since the calling thread crawls what the helpers do not.
        }
    }

    void JoinHelpers()
    {
        for (std::thread& helper : fHelpers)
            helper.join();
        fHelpers.clear();
    }

    // Crawls the next applications until every one listed has been taken.
    void Work()
    {
        Requests requests;
        for (size_t i = Take(); i != kNone; i = Take()) {
            if (fApps[i] != fSelf)
                Crawl(i, &requests);
        }
    }

    // The index of the next application not yet taken, once it is listed; kNone when the
    // list ended before it.
    size_t Take()
    {
        const size_t i = fNext.fetch_add(1, std::memory_order_relaxed);
        if (i < fPublished.load(std::memory_order_acquire))
            return i;
        std::unique_lock<std::mutex> lock(fLock);
        ++fWaiting;
        fMore.wait(lock, [&] { return i < fPublished.load(std::memory_order_relaxed) || fEnded; });
        --fWaiting;
        return i < fPublished.load(std::memory_order_relaxed) ? i : kNone;
    }

    void Crawl(size_t i, Requests* requests)
    {
        AppOutline out(&fOutlines[i], fTotal.get(), i, fBounds);
        CrawlApplication(fApps[i], requests, &out);
    }

    // The outline in registry order, up to the total bound.
    std::vector<CrawlEntry> Assemble()
    {
        std::vector<CrawlEntry> entries;
        size_t all = 0;
        for (size_t i = 0; i < fFound; ++i)
            all += fOutlines[i].entries.size();
        entries.reserve(std::min(all, fBounds.entries + 1));
        size_t listed = 0;
        for (size_t i = 0; i < fFound; ++i) {
            Outline& outline = fOutlines[i];
            for (CrawlEntry& entry : outline.entries) {
                // The total bound's own marker ends an outline that it ended.
                const bool totalReached =
                    entry.cut ? outline.overTotal && &entry == &outline.entries.back()
                              : listed == fBounds.entries;
                if (totalReached) {
                    entries.push_back({TotalCutText(fBounds), entry.level, true});
                    return entries;
                }
                listed += entry.cut ? 0 : 1;
                entries.push_back(std::move(entry));
            }
        }
        return entries;
    }

    const size_t fMaxHelpers;
    const CrawlBounds& fBounds;
    const pid_t fSelf = getpid();

    // Written by the listing thread before the count that makes them visible is published.
    std::vector<pid_t> fApps;
    std::vector<Outline> fOutlines;  // each written by the one thread that crawls it
    std::unique_ptr<TotalBudget> fTotal;
    size_t fFound = 0;         // the listing thread's count
    std::vector<size_t> fOwn;  // indexes of this process's own application

    std::atomic<size_t> fNext{0};       // the next index to take
    std::atomic<size_t> fPublished{0};  // applications listed so far
    std::mutex fLock;                   // guards the waits below, and fEnded
    std::condition_variable fMore;      // more listed, or the list ended
    size_t fWaiting = 0;
    bool fEnded = false;

    std::vector<std::thread> fHelpers;
};

}  // namespace

std::vector<CrawlEntry> CrawlApplications(const std::vector<pid_t>& apps, int atOnce,
                                          const CrawlBounds& bounds)
{
    CrawlRun run(atOnce, bounds);
    run.Listed(apps.size());
    for (pid_t pid : apps)
        run.Found(pid);
    return run.Finish();
}

std::vector<CrawlEntry> CrawlRegisteredApplications(const zyl::AppRegistry& registry, int atOnce,
                                                    const CrawlBounds& bounds)
{
    CrawlRun run(atOnce, bounds);
    // An unreadable registry is the same as no application running; the listing hands over
    // nothing before it can fail.
    (void)registry.ReadAppInfoList([&](size_t entries) { run.Listed(entries); },
                                   [&](const zyl::AppInfo& info) { run.Found(info.pid); });
    return run.Finish();
}

}  // namespace zyl::vantrel
