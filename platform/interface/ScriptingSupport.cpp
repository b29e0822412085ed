/*
 * Builds the replies to scripting messages and reads their arguments. Results go out as kReply and
 * errors as kMessageNotUnderstood with a code and a text, both through Send, which sends nothing
 * unless the source is waiting. GetNewValue and PickOrReply send the error themselves when they
 * fail, so a caller that gets false or -1 must return without replying again. PickElement only
 * reports its error, for callers that answer in their own way.
 */
#include "interface/ScriptingSupport.h"

namespace zyl::scripting {

namespace {

void Send(Message* msg, const Message& reply)
{
    if (msg->IsSourceWaiting())
        // A sender gone meanwhile cannot be told anything.
        (void)msg->SendReply(reply);
}

// True if `found` is kOk; else replies that a 'PSET' of `property` needs a value of `type`.
bool ValueFound(Message* msg, status_t found, const std::string& property, const char* type)
{
    if (found == kOk)
        return true;
    ReplyError(msg, kErrBadValue,
               "setting \"" + property + "\" needs " + type + " in \"" + kDataField + "\"");
    return false;
}

}  // namespace

void ReplyResult(Message* msg, const std::string& value)
{
    Message reply(kReply);
    // A text past the frame cap cannot travel: the sender learns why instead of getting no value.
    if (const status_t status = reply.AddString(kResultField, value); status != kOk) {
        ReplyError(msg, status, "the value is too large to send");
        // Without this return a second reply, with no value in it, would follow the error.
        return;
    }
    Send(msg, reply);
}

void ReplyResult(Message* msg, int32_t value)
{
    Message reply(kReply);
    // Fixed-size values under a fixed name cannot fail.
    (void)reply.AddInt32(kResultField, value);
    Send(msg, reply);
}

// A bare C string passed as the value would pick this overload, since pointer to bool is a
// built-in conversion and ranks above constructing a std::string. Callers therefore wrap labels in
// std::string.
void ReplyResult(Message* msg, bool value)
{
    Message reply(kReply);
    (void)reply.AddBool(kResultField, value);
    Send(msg, reply);
}

void ReplyResult(Message* msg, const Rect& value)
{
    Message reply(kReply);
    (void)reply.AddRect(kResultField, value);
    Send(msg, reply);
}

void ReplyDone(Message* msg)
{
    // Success without a value is still a kReply, with kOk in the error field.
    Message reply(kReply);
    (void)reply.AddInt32(kErrorField, kOk);
    Send(msg, reply);
}

void ReplyError(Message* msg, status_t error, const std::string& text)
{
    Message reply(kMessageNotUnderstood);
    // Fixed names and a short text cannot fail.
    (void)reply.AddInt32(kErrorField, error);
    (void)reply.AddString(kMessageField, text);
    Send(msg, reply);
}

bool GetNewValue(Message* msg, const std::string& property, std::string* value)
{
    // The field must hold the type asked for; a missing field and any other lookup failure get the
    // same kErrBadValue reply.
    return ValueFound(msg, msg->FindString(kDataField, value), property, "a string");
}

bool GetNewValue(Message* msg, const std::string& property, int32_t* value)
{
    return ValueFound(msg, msg->FindInt32(kDataField, value), property, "an int32");
}

bool GetNewValue(Message* msg, const std::string& property, bool* value)
{
    return ValueFound(msg, msg->FindBool(kDataField, value), property, "a bool");
}

// Returns an index from 0 to count - 1, or -1 with both error and why filled in; on success
// neither is touched. nameAt is called only for a name specifier, and only with valid indexes.
int32_t PickElement(const Message& specifier, int32_t form, int32_t count,
                    const std::function<std::string(int32_t)>& nameAt, const char* noun,
                    status_t* error, std::string* why)
{
    const std::string plural = std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
    switch (form) {
    case kIndexSpecifier:
    case kReverseIndexSpecifier: {
        int32_t index;
        if (specifier.FindInt32(kIndexField, &index) != kOk) {
            *error = kErrBadScriptSyntax;
            *why = std::string("the index specifier has no \"") + kIndexField + "\"";
            return -1;
        }
        // With 5 elements, reverse index 0 gives 4, 4 gives 0 and 5 gives -1, which is refused.
        // The 64-bit arithmetic keeps a very negative index from overflowing in the subtraction.
        const int64_t at = form == kReverseIndexSpecifier ? int64_t(count) - 1 - index : index;
        if (at < 0 || at >= count) {
            *error = kErrBadIndex;
            *why = std::string(noun) +
                   (form == kReverseIndexSpecifier ? " reverse index " : " index ") +
                   std::to_string(index) + " is out of range (" + plural + ")";
            return -1;
        }
        return int32_t(at);
    }
    case kNameSpecifier: {
        std::string name;
        if (specifier.FindString(kNameField, &name) != kOk) {
            *error = kErrBadScriptSyntax;
            *why = std::string("the name specifier has no \"") + kNameField + "\"";
            return -1;
        }
        // Names must match exactly, including case, and the first of several equal names wins.
        for (int32_t i = 0; i < count; ++i) {
            if (nameAt(i) == name)
                return i;
        }
        *error = kErrNameNotFound;
        *why = std::string("no ") + noun + " named \"" + name + "\" (" + plural + ")";
        return -1;
    }
    default:
        *error = kErrBadScriptSyntax;
        *why = std::string("a ") + noun +
               " is picked by index, reverse index or name, not by "
               "specifier kind " +
               std::to_string(form);
        return -1;
    }
}

int32_t PickOrReply(Message* msg, const Message& specifier, int32_t form, int32_t count,
                    const std::function<std::string(int32_t)>& nameAt, const char* noun,
                    const std::string& where)
{
    status_t error = kOk;
    std::string why;
    const int32_t index = PickElement(specifier, form, count, nameAt, noun, &error, &why);
    // The place is added to the reason, as in: menu item index 9 is out of range (3 menu items) in
    // the menu field "Size".
    if (index < 0)
        ReplyError(msg, error, why + " in " + where);
    return index;
}

}  // namespace zyl::scripting
