// The transcript of one exchange, as the Send window shows it: the dump of the message sent
// and of the reply, each with its heading. Shared by the Send window and by the command-line
// client, so that both show the same text. Free of shared state (any thread).
#pragma once

#include <string>

#include "messaging/Codes.h"

namespace zyl {
class Message;
}

namespace zyl::vantrel {

// The two parts of the transcript of one exchange: "Message sent: \n", the dump of `sent`
// with flags 2 and depth 0 and "\n\n"; "Reply received: \n", the dump of `reply` likewise
// and "\n\n".
std::string SentPart(const zyl::Message& sent);
std::string ReplyPart(const zyl::Message& reply);

// The sent part, then, when `reply` is not null, the reply part.
std::string TranscriptText(const zyl::Message& sent, const zyl::Message* reply);

}  // namespace zyl::vantrel
