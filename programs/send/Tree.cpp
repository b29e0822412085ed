#include "Tree.h"

#include "TerminalText.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"

namespace {

// One object's place: the specifiers that reach it from the application, outermost first.
struct Path {
    std::vector<std::pair<const char*, int32_t>> steps;
};

class Crawler {
public:
    Crawler(pid_t pid, int64_t timeoutUs, int maxViewDepth, AppTree* tree)
        : fApp(pid), fTimeoutUs(timeoutUs), fMaxViewDepth(maxViewDepth), fTree(tree)
    {
    }

    // The request for `property` of the object at `path`: the property at the bottom of the
    // stack, the containers above it, the outermost on top.
    zyl::Message Request(uint32_t what, const char* property, const Path& path) const
    {
        zyl::Message request(what);
        // A fixed property and the containers by index: these cannot fail.
        (void)request.AddSpecifier(property);
        for (auto step = path.steps.rbegin(); step != path.steps.rend(); ++step)
            (void)request.AddSpecifier(step->first, step->second);
        return request;
    }

    // Sends `request`; a failed send is remembered as the crawl's first failure.
    bool Ask(const zyl::Message& request, zyl::Message* reply)
    {
        const zyl::status_t status = fApp.SendMessage(request, reply, fTimeoutUs, fTimeoutUs);
        if (status != zyl::kOk && fTree->firstFailure == zyl::kOk)
            fTree->firstFailure = status;
        return status == zyl::kOk;
    }

    bool AskString(const zyl::Message& request, std::string* text)
    {
        zyl::Message reply;
        return Ask(request, &reply) && reply.FindString(zyl::kResultField, 0, text) == zyl::kOk;
    }

    bool AskCount(const zyl::Message& request, int32_t* count)
    {
        zyl::Message reply;
        return Ask(request, &reply) && reply.FindInt32(zyl::kResultField, 0, count) == zyl::kOk;
    }

    void Windows()
    {
        int32_t windows = 0;
        if (!AskCount(Request(zyl::kCountProperties, "Window", {}), &windows))
            return;
        for (int32_t w = 0; w < windows; ++w) {
            Path path{{{"Window", w}}};
            zyl::Message reply;
            if (!Ask(Request(zyl::kGetProperty, "Title", path), &reply))
                continue;
            TreeNode window;
            window.row = "Window:index:" + std::to_string(w);
            window.hasText = reply.FindString(zyl::kResultField, 0, &window.text) == zyl::kOk;
            Views(path, 1, &window);
            fTree->root.children.push_back(std::move(window));
        }
    }

    // The views inside the object at `path`, `depth` levels below the window.
    void Views(const Path& path, int depth, TreeNode* parent)
    {
        int32_t views = 0;
        if (!AskCount(Request(zyl::kCountProperties, "View", path), &views) || views <= 0)
            return;
        if (depth > fMaxViewDepth) {
            fTree->tooDeep = true;
            return;
        }
        for (int32_t v = 0; v < views; ++v) {
            Path child = path;
            child.steps.push_back({"View", v});
            TreeNode view;
            view.row = "View:index:" + std::to_string(v);
            if (!AskString(Request(zyl::kGetProperty, "InternalName", child), &view.text))
                break;
            view.hasText = true;
            Views(child, depth + 1, &view);
            parent->children.push_back(std::move(view));
        }
    }

private:
    zyl::Messenger fApp;
    int64_t fTimeoutUs;
    int fMaxViewDepth;
    AppTree* fTree;
};

void AppendLines(const TreeNode& node, int level, std::string* out)
{
    out->append(size_t(level) * 2, ' ');
    out->append(node.row);
    if (node.hasText)
        out->append(" \"" + node.text + "\"");
    out->push_back('\n');
    for (const TreeNode& child : node.children)
        AppendLines(child, level + 1, out);
}

Json ViewsJson(const std::vector<TreeNode>& views)
{
    Json list = Json::array();
    for (const TreeNode& view : views)
        list.push_back(Json{
            {"row", view.row}, {"name", MendUtf8(view.text)}, {"views", ViewsJson(view.children)}});
    return list;
}

}  // namespace

bool CrawlApplication(pid_t pid, int64_t timeoutUs, AppTree* tree, zyl::status_t* failure,
                      int maxViewDepth)
{
    *tree = AppTree();
    tree->pid = pid;
    Crawler crawler(pid, timeoutUs, maxViewDepth, tree);
    zyl::Message reply;
    const zyl::status_t status = zyl::Messenger(pid).SendMessage(
        crawler.Request(zyl::kGetProperty, "Name", {}), &reply, timeoutUs, timeoutUs);
    if (status != zyl::kOk ||
        reply.FindString(zyl::kResultField, 0, &tree->root.text) != zyl::kOk) {
        *failure = status != zyl::kOk ? status : zyl::kErrBadType;
        return false;
    }
    tree->root.hasText = true;
    crawler.Windows();
    return true;
}

std::string TreeText(const std::vector<AppTree>& apps)
{
    std::string out;
    for (const AppTree& app : apps) {
        out += std::to_string(app.pid) + " \"" + app.root.text + "\"\n";
        for (const TreeNode& window : app.root.children)
            AppendLines(window, 1, &out);
    }
    return out;
}

Json TreeJson(const std::vector<AppTree>& apps)
{
    Json list = Json::array();
    for (const AppTree& app : apps) {
        Json windows = Json::array();
        for (const TreeNode& window : app.root.children) {
            windows.push_back(
                Json{{"row", window.row},
                     {"title", window.hasText ? Json(MendUtf8(window.text)) : Json(nullptr)},
                     {"views", ViewsJson(window.children)}});
        }
        list.push_back(Json{
            {"pid", app.pid}, {"name", MendUtf8(app.root.text)}, {"windows", std::move(windows)}});
    }
    return Json{{"applications", std::move(list)}};
}
