/*
 * Turns a finished outline into text or JSON, and finds its first mark. Both writers recurse
 * through the children, so the stack grows with the depth of the outline. The text writer appends
 * to one string and puts a node's mark after its children. The JSON writer mends malformed UTF-8
 * in peers' texts before storing them.
 */
#include "Tree.h"

#include "TerminalText.h"

namespace zyl::vantrel {

namespace {

// The ellipsis that opens a mark's line, U+2026.
constexpr const char* kMarkOpening = "\xe2\x80\xa6 (";

class TextWriter {
public:
    TextWriter(TreeTextFor target, std::string* out) : fTarget(target), fOut(out) {}

    // A peer's text, quoted.
    void Quoted(const std::string& text)
    {
        fOut->append(" \"");
        fOut->append(fTarget == TreeTextFor::kTerminal ? EscapeLineForTerminal(text) : text);
        fOut->push_back('"');
    }

    void Mark(const std::string& mark, int level)
    {
        fOut->append(size_t(level) * 2, ' ');
        fOut->append(kMarkOpening);
        // A refusal's mark quotes the peer's message.
        fOut->append(fTarget == TreeTextFor::kTerminal ? EscapeLineForTerminal(mark) : mark);
        fOut->append(")\n");
    }

    // Writes the node's own line, then hands its children and mark to Below one level deeper; the
    // two call each other down the tree. A window at level 1 is indented by two spaces, its views
    // by four.
    void Node(const TreeNode& node, int level)
    {
        fOut->append(size_t(level) * 2, ' ');
        // The walk builds the row from fixed words and an index, so it needs no escaping.
        fOut->append(node.row);
        if (node.hasText)
            Quoted(node.text);
        fOut->push_back('\n');
        Below(node, level + 1);
    }

    // The children of a node and its mark, at `level`.
    void Below(const TreeNode& node, int level)
    {
        for (const TreeNode& child : node.children)
            Node(child, level);
        if (!node.mark.empty())
            Mark(node.mark, level);
    }

private:
    TreeTextFor fTarget;
    // Not owned; the string must outlive the writer.
    std::string* fOut;
};

Json ViewsJson(const std::vector<TreeNode>& views)
{
    Json list = Json::array();
    for (const TreeNode& view : views) {
        // hasText is not consulted here: a view whose text was never read gets an empty name,
        // while a window without a title gets null.
        Json item{
            {"row", view.row}, {"name", MendUtf8(view.text)}, {"views", ViewsJson(view.children)}};
        if (!view.mark.empty())
            item["mark"] = MendUtf8(view.mark);
        list.push_back(std::move(item));
    }
    return list;
}

}  // namespace

std::string TreeText(const std::vector<AppTree>& apps, TreeTextFor target)
{
    std::string out;
    TextWriter writer(target, &out);
    for (const AppTree& app : apps) {
        out += std::to_string(app.pid);
        writer.Quoted(app.root.text);
        out.push_back('\n');
        // The application's line is already written above, so its windows start at level 1.
        writer.Below(app.root, 1);
    }
    return out;
}

Json TreeJson(const std::vector<AppTree>& apps)
{
    Json list = Json::array();
    for (const AppTree& app : apps) {
        Json windows = Json::array();
        for (const TreeNode& window : app.root.children) {
            Json item{{"row", window.row},
                      {"title", window.hasText ? Json(MendUtf8(window.text)) : Json(nullptr)},
                      {"views", ViewsJson(window.children)}};
            if (!window.mark.empty())
                item["mark"] = MendUtf8(window.mark);
            windows.push_back(std::move(item));
        }
        Json entry{
            {"pid", app.pid}, {"name", MendUtf8(app.root.text)}, {"windows", std::move(windows)}};
        if (!app.root.mark.empty())
            entry["mark"] = MendUtf8(app.root.mark);
        list.push_back(std::move(entry));
    }
    return Json{{"applications", std::move(list)}};
}

// Follows the order in which TreeText prints marks: if a window is marked and one of its views is
// too, the view's mark is returned.
std::string FirstMark(const TreeNode& node)
{
    for (const TreeNode& child : node.children) {
        std::string mark = FirstMark(child);
        if (!mark.empty())
            return mark;
    }
    return node.mark;
}

}  // namespace zyl::vantrel
