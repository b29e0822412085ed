#include "messaging/Codes.h"

#include <cstring>

namespace zyl {

namespace {

// Large enough for every text of the C library's error table and its "Unknown error N".
constexpr size_t kErrorTextSize = 256;

// Picks the text out of either form of strerror_r: the GNU one returns it (a static text, or
// the buffer), the POSIX one fills the buffer and returns a status.
[[maybe_unused]] const char* ErrorTextResult(const char* text, const char*)
{
    return text;
}
[[maybe_unused]] const char* ErrorTextResult(int status, const char* buf)
{
    return status == 0 ? buf : "Unknown error";
}

// The platform's own codes; nullptr for any other value.
const char* PlatformStatusText(status_t status)
{
    switch (status) {
    case kErrNoMemory:
        return "Out of memory";
    case kErrIo:
        return "Input/output error";
    case kErrNotAllowed:
        return "Not allowed";
    case kErrBadIndex:
        return "Bad index";
    case kErrBadType:
        return "Bad type";
    case kErrBadValue:
        return "Bad value";
    case kErrNameNotFound:
        return "Name not found";
    case kErrTimedOut:
        return "Timed out";
    case kErrWouldBlock:
        return "Would block";
    case kErrBadData:
        return "Bad data";
    case kErrTooLarge:
        return "Too large";
    case kErrNoInit:
        return "Not initialized";
    case kErrGone:
        return "Target has gone";
    case kErrRefused:
        return "Connection refused";
    case kErrWouldDeadlock:
        return "Would deadlock";
    case kErrBadHandler:
        return "No such handler";
    case kErrBadScriptSyntax:
        return "Bad script syntax";
    case kErrNoDisplay:
        return "No display";
    default:
        return nullptr;
    }
}

}  // namespace

const char* StatusText(status_t status)
{
    if (const char* text = PlatformStatusText(status))
        return text;
    // strerror is not thread-safe (its buffer is shared); strerror_r with a buffer of this
    // thread is.
    thread_local char buf[kErrorTextSize];
    buf[0] = '\0';
    return ErrorTextResult(strerror_r(int(status), buf, sizeof buf), buf);
}

}  // namespace zyl
