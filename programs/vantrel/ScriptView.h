// The browser's outline list: applications at level 0, their windows at level 1, the windows'
// views at level 2, all collapsed at first. FillList crawls the running applications once;
// invoking an entry asks its application for a messenger to that object and opens a Send
// window on it.
//
// Threading: FillList runs in the thread that builds the browser window, before it is shown,
// and blocks it until the crawl ends; the crawl asks up to kMaxAppsAskedAtOnce applications at
// once from threads of its own, which have ended when it returns (Crawl.h). Invoke runs in the
// browser window's thread and blocks it for every synchronous request (up to two seconds each).
#pragma once

#include "interface/OutlineListView.h"
#include "messaging/Codes.h"
#include "support/Rect.h"

namespace zyl {
class Message;
}

namespace zyl::vantrel {

class ScriptView : public zyl::OutlineListView {
public:
    // A single-selection list that follows all four sides of its parent, with the invocation
    // message 'invk' (owned by the list).
    ScriptView(zyl::Rect frame, const char* name);

    // Resolves the selected entry into a messenger and opens a Send window on it: 0 then.
    // When nothing could be opened, performs the list's default invocation with `msg` and
    // returns its status.
    zyl::status_t Invoke(zyl::Message* msg = nullptr) override;

    // Appends an entry for every application, window and view that answers, in crawl order,
    // and one where the crawl's bounds leave something out. Every failure is silent; always
    // returns 0.
    virtual zyl::status_t FillList();
};

}  // namespace zyl::vantrel
