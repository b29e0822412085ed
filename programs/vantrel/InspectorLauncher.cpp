/*
 * Turns the selected outline entry into command-line words, then runs them through a short-lived
 * shell. The arguments are built by climbing from the entry to its application, and the launcher
 * puts the program path in front of them. No state is kept between calls.
 */
#include "InspectorLauncher.h"

#include <cerrno>
#include <climits>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "interface/ListItem.h"
#include "interface/OutlineListView.h"

extern char** environ;

namespace zyl::vantrel {

namespace {

constexpr uint32_t kWindowLevel = 1;
constexpr uint32_t kViewLevel = 2;

std::string InspectorPath()
{
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        // readlink writes no terminator, so the length comes from its return value.
        std::string path(self, size_t(n));
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos) {
            path = path.substr(0, slash + 1) + "vantrel-inspect";
            if (access(path.c_str(), X_OK) == 0)
                return path;
        }
    }
    // Without a slash, the name is left for the shell to look up on PATH.
    return "vantrel-inspect";
}

}  // namespace

std::vector<std::string> InspectorArguments(const zyl::OutlineListView* outline)
{
    std::vector<std::string> rows;
    const zyl::ListItem* entry = outline->ItemAt(outline->CurrentSelection());
    if (entry == nullptr)
        return {};
    if (entry->OutlineLevel() == kViewLevel) {
        // The climb goes from inner to outer, so inserting at the front leaves the window row
        // before the view row. An application entry skips both blocks and yields no rows.
        rows.insert(rows.begin(), std::string("View:name:") + entry->Text());
        entry = outline->Superitem(entry);
    }
    if (entry != nullptr && entry->OutlineLevel() == kWindowLevel) {
        rows.insert(rows.begin(), std::string("Window:name:") + entry->Text());
        entry = outline->Superitem(entry);
    }
    if (entry == nullptr)
        return {};
    std::vector<std::string> args;
    for (const std::string& row : rows) {
        args.push_back("--at");
        args.push_back(row);
    }
    args.push_back("--");
    args.push_back(entry->Text());
    return args;
}

zyl::status_t LaunchInspector(const std::vector<std::string>& args)
{
    // A shell starts it in the background and ends at once, so the Inspector is nobody's
    // child here: no process of the browser waits for it, none is left to reap.
    const std::string program = InspectorPath();
    // The program becomes $0 and the arguments "$@"; quoted, a title with spaces or shell
    // characters stays one word and is not parsed again.
    std::vector<std::string> words = {"/bin/sh", "-c", "\"$0\" \"$@\" </dev/null >/dev/null 2>&1 &",
                                      program};
    words.insert(words.end(), args.begin(), args.end());
    // These pointers refer into `words`, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t shell = 0;
    if (posix_spawn(&shell, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0)
        return zyl::kErrIo;
    int status = 0;
    // A signal can interrupt the wait, so EINTR retries it.
    while (waitpid(shell, &status, 0) < 0) {
        if (errno != EINTR)
            return zyl::kErrIo;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? zyl::kOk : zyl::kErrIo;
}

}  // namespace zyl::vantrel
