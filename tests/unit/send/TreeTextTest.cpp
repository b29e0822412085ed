// The outline's text and JSON, from a crawl's result.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tree.h"

namespace {

using namespace zyl::vantrel;

// Builds one node of a crawl's result. A null text means that the object has none, while a pointer
// to an empty string means that its text is empty; the outline shows these two differently. The
// text is copied, so the pointer need only be valid during the call.
TreeNode Node(const std::string& row, const std::string* text, std::vector<TreeNode> children = {})
{
    TreeNode node;
    node.row = row;
    node.hasText = text != nullptr;
    node.text = text != nullptr ? *text : "";
    node.children = std::move(children);
    return node;
}

std::vector<AppTree> Sample()
{
    // The byte 0xff cannot occur in well-formed UTF-8, so "odd" followed by it tests malformed
    // text.
    const std::string demo = "Demo", main = "Main \"quoted\"", empty, counter = "Counter",
                      beep = "Beep", odd = "odd\xff";
    AppTree app;
    app.pid = 4242;
    // The root has no row of its own, because an application's line starts with its process id.
    app.root = Node("", &demo,
                    {Node("Window:index:0", &main,
                          {Node("View:index:0", &counter, {Node("View:index:0", &beep)}),
                           Node("View:index:1", &empty)}),
                     Node("Window:index:1", nullptr, {Node("View:index:0", &odd)})});
    AppTree bare;
    bare.pid = 7;
    bare.root = Node("", &empty);
    return {app, bare};
}

TEST(TreeText, OneLinePerObjectTwoSpacesPerLevel)
{
    // A window without a text shows its row alone, while an empty text shows as "". By default the
    // texts go out as they are: inner quotes are not escaped and the byte 0xff stays.
    EXPECT_EQ(TreeText(Sample()), "4242 \"Demo\"\n"
                                  "  Window:index:0 \"Main \"quoted\"\"\n"
                                  "    View:index:0 \"Counter\"\n"
                                  "      View:index:0 \"Beep\"\n"
                                  "    View:index:1 \"\"\n"
                                  "  Window:index:1\n"
                                  "    View:index:0 \"odd\xff\"\n"
                                  "7 \"\"\n");
    EXPECT_EQ(TreeText({}), "");
}

TEST(TreeText, Json)
{
    // The level decides the names: the root's children are "windows" with a "title", and deeper
    // nodes are "views" with a "name". A missing text becomes null and an empty one "". JSON needs
    // valid UTF-8, so the byte 0xff appears as a backslash followed by xff.
    EXPECT_EQ(TreeJson(Sample()), Json::parse(R"({"applications": [
      {"pid": 4242, "name": "Demo", "windows": [
        {"row": "Window:index:0", "title": "Main \"quoted\"", "views": [
          {"row": "View:index:0", "name": "Counter", "views": [
            {"row": "View:index:0", "name": "Beep", "views": []}]},
          {"row": "View:index:1", "name": "", "views": []}]},
        {"row": "Window:index:1", "title": null, "views": [
          {"row": "View:index:0", "name": "odd\\xff", "views": []}]}]},
      {"pid": 7, "name": "", "windows": []}]})"));
    // The "applications" array is there even when nothing was found, so a reader need not test for
    // it.
    EXPECT_EQ(TreeJson({}), Json::parse(R"({"applications": []})"));
}

}  // namespace

namespace {

// What the walk left out: a line after the node's children, at their indentation; in JSON a
// "mark" member on the node.
TEST(TreeText, MarksStandBelowTheChildrenTheyConcern)
{
    const std::string name = "Marked", title = "T", view = "V\nForged";
    AppTree app;
    app.pid = 9;
    app.root = Node("", &name, {Node("Window:index:0", &title, {Node("View:index:0", &view)})});
    // Three levels carry a mark, so both the order and the indentation of the mark lines can be
    // seen.
    app.root.mark = "truncated: 9 windows, the first 1 listed";
    app.root.children[0].mark = "refused: no \x1b[1mView\n here";
    app.root.children[0].children[0].mark = "incomplete: the application does not respond";
    // Children are searched before the node's own mark: the view's mark is found although the root
    // has one too. This is also the first mark in the printed outline.
    EXPECT_EQ(FirstMark(app.root), "incomplete: the application does not respond");
    // The view stands at four spaces and its mark at six, where its children would be. Without the
    // terminal option the line feed in "V\nForged" really breaks the line.
    EXPECT_EQ(TreeText({app}), "9 \"Marked\"\n"
                               "  Window:index:0 \"T\"\n"
                               "    View:index:0 \"V\nForged\"\n"
                               "      \u2026 (incomplete: the application does not respond)\n"
                               "    \u2026 (refused: no \x1b[1mView\n here)\n"
                               "  \u2026 (truncated: 9 windows, the first 1 listed)\n");
    // On a terminal the peer's texts, a refusal's message included, stay within their lines.
    EXPECT_EQ(TreeText({app}, TreeTextFor::kTerminal),
              "9 \"Marked\"\n"
              "  Window:index:0 \"T\"\n"
              "    View:index:0 \"V\\x0aForged\"\n"
              "      \u2026 (incomplete: the application does not respond)\n"
              "    \u2026 (refused: no \\x1b[1mView\\x0a here)\n"
              "  \u2026 (truncated: 9 windows, the first 1 listed)\n");
    // Line feeds and escape characters are valid in a JSON string, so the texts keep them.
    EXPECT_EQ(TreeJson({app}), Json::parse(R"({"applications": [
      {"pid": 9, "name": "Marked", "windows": [
        {"row": "Window:index:0", "title": "T", "views": [
          {"row": "View:index:0", "name": "V\nForged", "views": [],
           "mark": "incomplete: the application does not respond"}],
         "mark": "refused: no \u001b[1mView\n here"}],
       "mark": "truncated: 9 windows, the first 1 listed"}]})"));
}

}  // namespace
