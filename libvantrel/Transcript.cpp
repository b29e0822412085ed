/*
 * Joins a heading, a message dump and two newlines into each transcript part.
 */
#include "Transcript.h"

#include "PropDump.h"

namespace zyl::vantrel {

std::string SentPart(const zyl::Message& sent)
{
    return "Message sent: \n" + DumpMessage(sent, kDumpWhatAsCommand, 0) + "\n\n";
}

std::string ReplyPart(const zyl::Message& reply)
{
    return "Reply received: \n" + DumpMessage(reply, kDumpWhatAsCommand, 0) + "\n\n";
}

std::string TranscriptText(const zyl::Message& sent, const zyl::Message* reply)
{
    // The null test comes before the dereference, so an exchange without a reply is valid.
    return reply != nullptr ? SentPart(sent) + ReplyPart(*reply) : SentPart(sent);
}

}  // namespace zyl::vantrel
