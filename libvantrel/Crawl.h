// The browser's crawl: every running application is asked its "Name", its window count, each
// window's "Title" and view count and each view's "InternalName", and the answers become a
// three-level outline (applications, their windows, the windows' views) in registry order.
//
// Requests to one application go one at a time, in the crawl's order, each a synchronous send
// with both time-outs of kRequestTimeoutUs; requests to different applications overlap, up to
// a bound. Every failure is silent: what does not answer is passed over as the browser's steps
// say. What the bounds below leave out is marked by an entry of its own (see CrawlEntry).
//
// Threading: CrawlApplications and CrawlRegisteredApplications may be called from any thread and
// return only when every request has been answered or has failed; the threads they start have
// ended by then. A request to this
// process's own application is sent from the calling thread, so that it fails at once when that
// thread is the one that would have to answer it (the browser crawls before its loop runs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zyl {
class AppRegistry;
}  // namespace zyl

namespace zyl::vantrel {

// Outline levels of the entries.
inline constexpr uint32_t kAppLevel = 0;
inline constexpr uint32_t kWindowLevel = 1;
inline constexpr uint32_t kViewLevel = 2;

// Bounds that no application can push past. A well-behaved application stays far inside every
// one of them, so its part of the outline is exactly what it answers.
//
// Applications asked at once: overlaps the waits of a desktop's worth of applications without
// opening thousands of connections (and threads) at a stroke on a desktop of thousands.
inline constexpr int kMaxAppsAskedAtOnce = 16;
// Windows listed for one application: no desktop application has a thousand; a count past it
// (2^31 - 1, say) is a fault or an attack, and walking it would never end.
inline constexpr int32_t kMaxCrawlWindows = 1000;
// Views listed for one window: its direct children only, a handful in any real window (a
// sheet's millions of cells sit deeper), so a count past it is listed up to here.
inline constexpr int32_t kMaxCrawlViews = 1000;
// Entries listed for one application: a few full windows fit; a flood of them does not.
inline constexpr size_t kMaxCrawlEntriesPerApp = 5000;
// Entries listed in all: what the browser's list holds and a person can still scroll through.
inline constexpr size_t kMaxCrawlEntries = 100000;
// Time after which an application is asked nothing more, in microseconds from its first request
// (the request under way keeps its time-outs): a slow but working one fits; one that answers
// each request just before its time-outs would otherwise hold start-up for hours.
inline constexpr int64_t kCrawlTimePerAppUs = 20'000'000;

// One entry of the outline: a text the application answered, unchanged, at its level. A marker
// (`cut` true) stands where a bound left entries out, at the level of the first one left out;
// its text says why (with the bounds above), and starts with "… (" so that no reader takes it
// for an answer:
//   "… (truncated: N windows, the first 1000 listed)"
//   "… (truncated: N views, the first 1000 listed)"
//   "… (truncated: at most 5000 entries of one application)"
//   "… (truncated: at most 100000 entries in all)"
//   "… (incomplete: the application took more than 20 s)"
struct CrawlEntry {
    std::string text;
    uint32_t level = kAppLevel;
    bool cut = false;
    bool operator==(const CrawlEntry&) const = default;
};

// The bounds of one crawl: the constants above unless a caller (a test) asks for others.
struct CrawlBounds {
    int32_t windows = kMaxCrawlWindows;
    int32_t views = kMaxCrawlViews;
    size_t entriesPerApp = kMaxCrawlEntriesPerApp;
    size_t entries = kMaxCrawlEntries;
    int64_t timePerAppUs = kCrawlTimePerAppUs;
};

// Crawls the applications `apps` (process ids, in registry order), at most `atOnce` of them at a
// time (1: one after the other), and returns the outline in the order of `apps`: an
// application, then each of its windows followed by that window's views. Each application gets
// the same requests in the same order whatever `atOnce` is (the bounds aside, which only ever
// stop a crawl where its entries could no longer be listed), so the outline is the same too.
std::vector<CrawlEntry> CrawlApplications(const std::vector<pid_t>& apps, int atOnce,
                                          const CrawlBounds& bounds = {});

// The same for the applications that `registry` lists (an unreadable registry lists none): the
// first ones are crawled while the rest are still being read, and the outline is the one
// CrawlApplications gives for the list as read.
std::vector<CrawlEntry> CrawlRegisteredApplications(const zyl::AppRegistry& registry, int atOnce,
                                                    const CrawlBounds& bounds = {});

}  // namespace zyl::vantrel
