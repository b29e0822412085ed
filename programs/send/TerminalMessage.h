// A reply made safe to dump on a terminal: a copy whose every text from the peer (string
// values, field names, the names and descriptions in property info, at every depth) has its
// control characters escaped as EscapeLineForTerminal escapes them, line feeds and tabs
// included, so that a peer's text cannot forge a line of the transcript. Free of shared state
// (any thread).
#pragma once

namespace zyl {
class Message;
}

namespace zyl::vantrel {

zyl::Message EscapeMessageForTerminal(const zyl::Message& msg);

}  // namespace zyl::vantrel
