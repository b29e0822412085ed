#include "messaging/Codes.h"

namespace zyl {

const char* StatusText(status_t status)
{
    switch (status) {
    case kOk: return "no error";
    case kErrNoMemory: return "out of memory";
    case kErrIo: return "input/output error";
    case kErrNotAllowed: return "operation not allowed";
    case kErrBadIndex: return "index out of range";
    case kErrBadType: return "wrong type";
    case kErrBadValue: return "bad value";
    case kErrNameNotFound: return "name not found";
    case kErrTimedOut: return "timed out";
    case kErrWouldBlock: return "operation would block";
    case kErrBadData: return "malformed data";
    case kErrTooLarge: return "too large";
    case kErrNoInit: return "not initialized";
    case kErrGone: return "target has gone";
    case kErrRefused: return "connection refused";
    case kErrWouldDeadlock: return "would deadlock";
    case kErrBadHandler: return "no such handler";
    case kErrBadScriptSyntax: return "bad script syntax";
    case kErrNoDisplay: return "no display";
    default: return "unknown error";
    }
}

}  // namespace zyl
