// vantrel-send --tree: the outline the browser shows (applications, their windows, the
// windows' views), with the views below those to every depth, as text or as JSON. The crawl
// asks what the browser's crawl asks and passes over what the browser passes over: an
// application that does not tell its name, a window whose title request fails; a window
// whose reply holds no title is listed without one, and a view whose name cannot be read
// ends the listing of its siblings. One thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

#include "MessageJson.h"
#include "messaging/Codes.h"

// Views are crawled at most this deep below a window, so that a peer that answers every view
// count with 1 cannot keep the crawl going for ever. A real interface nests far less.
inline constexpr int kMaxViewDepth = 64;

// One object of the outline.
struct TreeNode {
    std::string row;       // "Window:index:0", "View:index:2"; empty for an application
    bool hasText = false;  // false for a window whose reply held no title
    std::string text;      // the name, title or internal name
    std::vector<TreeNode> children;
};

struct AppTree {
    pid_t pid = 0;
    TreeNode root;  // the application: its name and its windows
    // The first request of the crawl that failed after the name had come (a peer that
    // hung or went mid-crawl), kOk when none did; what was learnt before it is kept.
    zyl::status_t firstFailure = zyl::kOk;
    bool tooDeep = false;  // views below the depth limit were left out
};

// Crawls the application `pid`, views at most `maxViewDepth` levels below a window. False,
// with the status in *failure, when it does not tell its name: it is then left out of the
// outline, as in the browser.
bool CrawlApplication(pid_t pid, int64_t timeoutUs, AppTree* tree, zyl::status_t* failure,
                      int maxViewDepth = kMaxViewDepth);

// The outline as text: one line per object, two spaces of indentation per level. An
// application's line is its process id and its name in double quotes; every other line is
// the row that reaches it from its parent and its text in double quotes (nothing after the
// row when there is no text), so that a path can be copied into a command.
std::string TreeText(const std::vector<AppTree>& apps);

// The outline as {"applications": [{"pid", "name", "windows": [{"row", "title", "views":
// [{"row", "name", "views"}]}]}]}; a missing title is null.
Json TreeJson(const std::vector<AppTree>& apps);
