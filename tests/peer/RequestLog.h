// The peer's request log: one line per request received, appended to a file and written at
// once (one write per line, so that a test reading the file, or a process that dies right
// after, never leaves half a line). Lines are those of FormatLogLine.
//
// Threading: used from the application's thread only.
#pragma once

#include <string>

#include "messaging/Codes.h"

namespace zyl::peer {

class RequestLog {
public:
    RequestLog() = default;
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    // Opens (creating with mode 0600, or appending to) the file. kErrIo on failure, with
    // the reason in *error.
    status_t Open(const std::string& path, std::string* error);
    bool IsOpen() const { return fFd >= 0; }
    // Appends `line` and a newline; a no-op when no file is open.
    void Write(const std::string& line);

private:
    int fFd = -1;
};

}  // namespace zyl::peer
