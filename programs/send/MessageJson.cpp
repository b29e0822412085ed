/*
 * Turns messages into an ordered JSON tree and that tree into text. MessageToJson lists a
 * message's fields through GetInfo and asks FieldValue for each value; a nested message sends
 * FieldValue back into MessageToJson, so the tree goes as deep as the nesting. Strings, names and
 * code texts are mended before they enter the tree, and raw bytes enter as hexadecimal digits.
 * ExchangeToJson joins two such trees, and JsonText renders the result.
 */
#include "MessageJson.h"

#include "PropDump.h"
#include "TerminalText.h"
#include "messaging/Codes.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"

namespace zyl::vantrel {

namespace {

// Two digits per byte, high half first: the bytes 0x0a 0xff give "0aff". A size of zero gives an
// empty string.
std::string Hex(const void* data, size_t size)
{
    constexpr char kDigits[] = "0123456789abcdef";
    // Read as unsigned bytes, so that both halves index kDigits from 0 to 15; a signed char above
    // 0x7f would give a negative index.
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0xf]);
    }
    return out;
}

// The four characters of a code, most significant first, up to the first zero byte.
std::string FourCharacters(uint32_t code)
{
    std::string out;
    // Goes down from the top byte: 0x4C4F4E47 gives "LONG". A code of 0 stops at once and gives an
    // empty string.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((code >> shift) & 0xff);
        if (c == '\0')
            break;
        out.push_back(c);
    }
    return out;
}

std::string WhatText(uint32_t what, uint32_t flags)
{
    // The specifier flag is tested first, so it wins when both flags are set.
    if (flags & kDumpWhatAsSpecifier)
        return GetSpecName(what);
    if (flags & kDumpWhatAsCommand)
        return GetCommandName(what);
    return CodeText(what);
}

// Value `index` of the field `name` of type `type`. The field and its values have just been
// listed, so every lookup succeeds; a failed one would leave the value null.
Json FieldValue(const zyl::Message& msg, const char* name, zyl::type_code type, int32_t index)
{
    switch (type) {
    case zyl::kStringType: {
        const char* text = nullptr;
        if (msg.FindString(name, index, &text) == zyl::kOk)
            return MendUtf8(text);
        break;
    }
    case zyl::kInt32Type: {
        int32_t value = 0;
        if (msg.FindInt32(name, index, &value) == zyl::kOk)
            return value;
        break;
    }
    case zyl::kBoolType: {
        bool value = false;
        if (msg.FindBool(name, index, &value) == zyl::kOk)
            return value;
        break;
    }
    case zyl::kRectType: {
        zyl::Rect r;
        if (msg.FindRect(name, index, &r) == zyl::kOk)
            return Json::array({r.left, r.top, r.right, r.bottom});
        break;
    }
    case zyl::kMessageType: {
        zyl::Message nested;
        if (msg.FindMessage(name, index, &nested) == zyl::kOk) {
            // Compared as text, not by address. The outer message's flags are not handed down: a
            // message nested in another field shows its code in the plain form.
            const bool records = std::string_view(name) == zyl::kSpecifiersField;
            return MessageToJson(nested, records ? kDumpWhatAsSpecifier : 0);
        }
        break;
    }
    case zyl::kMessengerType: {
        zyl::Messenger m;
        if (msg.FindMessenger(name, index, &m) == zyl::kOk)
            return Json{{"pid", m.Team()}, {"start_time", m.StartTime()}, {"token", m.Token()}};
        break;
    }
    default: {
        const void* data = nullptr;
        ssize_t size = 0;
        if (msg.FindData(name, type, index, &data, &size) == zyl::kOk)
            return Hex(data, size_t(size));
        break;
    }
    }
    return nullptr;
}

}  // namespace

Json MessageToJson(const zyl::Message& msg, uint32_t flags)
{
    // An explicit array, so that a message without fields shows [] and not null.
    Json fields = Json::array();
    const char* name = nullptr;
    zyl::type_code type = 0;
    int32_t count = 0;
    for (int32_t i = 0; msg.GetInfo(zyl::kAnyType, i, &name, &type, &count) == zyl::kOk; ++i) {
        Json values = Json::array();
        for (int32_t v = 0; v < count; ++v)
            values.push_back(FieldValue(msg, name, type, v));
        // Only this copy of the name is mended. The lookups above need the raw name, since a
        // mended one may no longer match the field.
        fields.push_back(Json{{"name", MendUtf8(name)},
                              {"type", type},
                              {"type_text", MendUtf8(FourCharacters(type))},
                              {"values", std::move(values)}});
    }
    return Json{{"what", msg.what},
                {"what_text", MendUtf8(WhatText(msg.what, flags))},
                {"fields", std::move(fields)}};
}

Json ExchangeToJson(const zyl::Message& sent, const zyl::Message* reply)
{
    // Json(nullptr) gives both branches of the choice one type and shows a missing reply as null.
    return Json{
        {"sent", MessageToJson(sent, kDumpWhatAsCommand)},
        {"reply", reply != nullptr ? MessageToJson(*reply, kDumpWhatAsCommand) : Json(nullptr)}};
}

std::string JsonText(const Json& document, bool asciiOnly)
{
    // Every text was mended on the way in; "replace" only keeps a slip from throwing.
    return document.dump(2, ' ', asciiOnly, Json::error_handler_t::replace) + "\n";
}

}  // namespace zyl::vantrel
