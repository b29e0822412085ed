// vantrel-send --tree: the outline the browser shows (applications, their windows, the
// windows' views), with the views below those to every depth, as text or as JSON. This module
// holds the outline and writes it; TreeWalk reads it from the applications. Free of shared
// state (any thread).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

#include "MessageJson.h"

namespace zyl::vantrel {

// One object of the outline.
struct TreeNode {
    std::string row;       // "Window:index:0", "View:index:2"; empty for an application
    bool hasText = false;  // false for a window whose reply held no title
    std::string text;      // the name, title or internal name
    std::vector<TreeNode> children;
    // Empty, or what is left out of this object's text or children and why, as the outline
    // shows it after "… (": "incomplete: the application does not respond", "refused: …",
    // "truncated: …". Shown after the children, at their indentation.
    std::string mark;
};

struct AppTree {
    pid_t pid = 0;
    TreeNode root;  // the application: its name and its windows
    // The first mark of the outline in preorder, empty when nothing is left out.
    std::string firstMark;
};

// How the outline's text treats the peers' texts.
enum class TreeTextFor {
    kFile,      // byte for byte as they came
    kTerminal,  // every control character, line feed and tab included, shown as \xHH
};

// The outline as text: one line per object, two spaces of indentation per level. An
// application's line is its process id and its name in double quotes; every other line is
// the row that reaches it from its parent and its text in double quotes (nothing after the
// row when there is no text), so that a path can be copied into a command. A node's mark is
// a line "… (MARK)" below its children, indented as they are.
std::string TreeText(const std::vector<AppTree>& apps, TreeTextFor target = TreeTextFor::kFile);

// The outline as {"applications": [{"pid", "name", "windows": [{"row", "title", "views":
// [{"row", "name", "views"}]}]}]}; a missing title is null. A node with a mark has a "mark"
// member holding it (the text between the parentheses of its line).
Json TreeJson(const std::vector<AppTree>& apps);

// The first mark of `node`'s outline in preorder (its own after its children's), empty when
// there is none.
std::string FirstMark(const TreeNode& node);

}  // namespace zyl::vantrel
