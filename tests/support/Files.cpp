/*
 * Path, text, file and /proc helpers for the tests, built on plain POSIX calls. Failures come back
 * as values (nullopt, false or -1) for the caller to check. The helpers keep no state between
 * calls, and each one closes the descriptor or directory it opened before returning. Both counters
 * build their path with ProcDir, where pid 0 stands for the calling process, and CountThreads
 * reads its file through ReadFile.
 */
#include "testsupport/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#ifndef ZYL_BIN_DIR
#error "ZYL_BIN_DIR must name the build tree's bin directory"
#endif
#ifndef ZYL_SOURCE_DIR
#error "ZYL_SOURCE_DIR must name the source tree's root"
#endif

namespace zyl::test {

namespace {
std::string ProcDir(pid_t pid)
{
    return pid == 0 ? std::string("/proc/self") : "/proc/" + std::to_string(pid);
}
}  // namespace

std::string BinaryPath(const std::string& name)
{
    return std::string(ZYL_BIN_DIR) + "/" + name;
}

std::string SourcePath(const std::string& relative)
{
    return std::string(ZYL_SOURCE_DIR) + "/" + relative;
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // The strict bound keeps a final newline from adding an empty line: for "one\n" (size 4) start
    // becomes 4 after "one" and the loop ends. Two newlines in a row still yield the empty line
    // between them.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::optional<std::string> ReadFile(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string out;
    char buffer[8192];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        // A signal can interrupt a read before data arrives; that is retried, not reported.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        out.append(buffer, size_t(n));
    }
    close(fd);
    return out;
}

bool WriteFile(const std::string& path, const std::string& contents)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < contents.size()) {
        // write may take only part of the data, so each round continues after the bytes already
        // accepted.
        ssize_t n = write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            return false;
        }
        done += size_t(n);
    }
    // close can still report a failed write, so its result counts too.
    return close(fd) == 0;
}

int CountOpenFds(pid_t pid)
{
    DIR* dir = opendir((ProcDir(pid) + "/fd").c_str());
    if (dir == nullptr)
        return -1;
    int count = 0;
    while (dirent* entry = readdir(dir)) {
        // Skips "." and ".."; the remaining entries are named by descriptor number.
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(dir);
    // Our own listing holds one descriptor for the directory itself.
    return pid == 0 ? count - 1 : count;
}

int CountThreads(pid_t pid)
{
    std::optional<std::string> status = ReadFile(ProcDir(pid) + "/status");
    if (!status)
        return -1;
    // The leading newline ties the key to the start of a line. atoi then skips the tab after the
    // colon and stops at the line's end.
    constexpr std::string_view kKey = "\nThreads:";
    size_t at = status->find(kKey);
    if (at == std::string::npos)
        return -1;
    return std::atoi(status->c_str() + at + kKey.size());
}

}  // namespace zyl::test
