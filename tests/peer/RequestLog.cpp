/*
 * Appends request lines to a file descriptor that the object owns from a successful Open until the
 * next one or its destruction.
 */
#include "RequestLog.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace zyl::peer {

RequestLog::~RequestLog()
{
    if (fFd >= 0)
        close(fFd);
}

status_t RequestLog::Open(const std::string& path, std::string* error)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot open the log " + path + ": " + std::strerror(errno);
        return kErrIo;
    }
    // The old file is closed only once the new one is open, so a failed Open leaves logging as it
    // was.
    if (fFd >= 0)
        close(fFd);
    fFd = fd;
    return kOk;
}

void RequestLog::Write(const std::string& line)
{
    if (fFd < 0)
        return;
    std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fFd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // a full disk loses log lines, never the peer's answers
        // A short write resumes after the bytes already written.
        done += size_t(n);
    }
}

}  // namespace zyl::peer
