/*
 * Turns specifier rows into the specifier stack of a scripting message. BuildScriptingMessage
 * hands the rows one by one to AddRowSpecifier, which parses the value text into a RowValue as the
 * kind asks and passes it to AddSpecifierFor, the step that changes the message's specifiers. A
 * text that does not parse stops the walk, and its line is either printed or handed back to the
 * caller. NotSentLine rewords such a line for a transcript.
 */
#include "MessageBuilder.h"

#include <cstdio>
#include <string_view>

#include "ValueParsers.h"
#include "messaging/Codes.h"
#include "messaging/Message.h"

namespace zyl::vantrel {

zyl::status_t AddSpecifierFor(zyl::Message* msg, uint32_t kind, const char* property,
                              const RowValue& value)
{
    if (msg == nullptr || property == nullptr)
        return zyl::kErrBadValue;
    if (kind == zyl::kDirectSpecifier)
        return msg->AddSpecifier(property);
    if (kind == zyl::kIndexSpecifier)
        return msg->AddSpecifier(property, value.index);
    if (kind == zyl::kNameSpecifier)
        return msg->AddSpecifier(property, value.name != nullptr ? value.name : "");

    // The remaining kinds are built as a record whose what code is the kind. An unknown kind also
    // gets this far, but the switch below returns before the record reaches msg.
    zyl::Message record(kind);
    if (const zyl::status_t status = record.AddString(zyl::kPropertyField, property);
        status != zyl::kOk)
        return status;
    // The numbers go under fixed names into the fresh record: they cannot fail.
    switch (kind) {
    case zyl::kReverseIndexSpecifier:
        (void)record.AddInt32(zyl::kIndexField, value.index);
        break;
    case zyl::kRangeSpecifier:
    case zyl::kReverseRangeSpecifier:
        (void)record.AddInt32(zyl::kIndexField, value.index);
        (void)record.AddInt32(zyl::kRangeField, value.range);
        break;
    case zyl::kIdSpecifier:
        // The field is int32 by protocol; it carries the ID's 32 bits unchanged.
        (void)record.AddInt32(zyl::kIdField, int32_t(value.id));
        break;
    default:
        return zyl::kErrBadValue;
    }
    return msg->AddSpecifier(record);
}

std::string BadRowValueLine(uint32_t kind, const char* text)
{
    const char* what = "index";
    if (kind == zyl::kRangeSpecifier || kind == zyl::kReverseRangeSpecifier)
        what = "range";
    else if (kind == zyl::kIdSpecifier)
        what = "ID";
    return std::string("can't build msg: ") + (text != nullptr ? text : "") + " is not a valid " +
           what + " specifier!\n";
}

zyl::status_t ReportBadRowValue(uint32_t kind, const char* text)
{
    const std::string line = BadRowValueLine(kind, text);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return zyl::kErrBadValue;
}

zyl::status_t AddRowSpecifier(zyl::Message* msg, uint32_t kind, const std::string& property,
                              const std::string& value, std::string* badRowLine)
{
    if (msg == nullptr)
        return zyl::kErrBadValue;
    RowValue read;
    // Borrowed, not copied: `value` outlives the AddSpecifierFor call below, so the pointer stays
    // valid there.
    read.name = value.c_str();
    zyl::status_t status = zyl::kOk;
    switch (kind) {
    case zyl::kIndexSpecifier:
    case zyl::kReverseIndexSpecifier:
        status = ParseInt32Text(value.c_str(), &read.index);
        break;
    case zyl::kRangeSpecifier:
    case zyl::kReverseRangeSpecifier:
        status = ParseInt32RangeText(value.c_str(), &read.index, &read.range);
        break;
    case zyl::kIdSpecifier:
        status = ParseUint32Text(value.c_str(), &read.id);
        break;
    // Direct and name have nothing to parse. An unknown kind passes with kOk too and is refused by
    // AddSpecifierFor, which is why it yields no line.
    default:
        break;
    }
    if (status != zyl::kOk) {
        if (badRowLine == nullptr)
            return ReportBadRowValue(kind, value.c_str());
        *badRowLine = BadRowValueLine(kind, value.c_str());
        return zyl::kErrBadValue;
    }
    return AddSpecifierFor(msg, kind, property.c_str(), read);
}

zyl::status_t BuildScriptingMessage(zyl::Message* msg, uint32_t command,
                                    const std::vector<SpecifierRow>& rows, std::string* badRowLine)
{
    if (msg == nullptr)
        return zyl::kErrBadValue;
    msg->what = command;
    // For the rows Title (direct) and Window (index 0), Window is added first and Title last,
    // which puts Title on top.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        // Only an unparsable text fills badRowLine; other failures leave it as it was, so the
        // returned status is what tells success.
        if (const zyl::status_t status =
                AddRowSpecifier(msg, row->kind, row->property, row->value, badRowLine);
            status != zyl::kOk)
            return status;
    }
    return zyl::kOk;
}

std::string NotSentLine(const std::string& badRowLine)
{
    // Must match the opening of BadRowValueLine, or the prefix stays in the transcript line.
    constexpr std::string_view kPrefix = "can't build msg: ";
    std::string why = badRowLine;
    if (why.compare(0, kPrefix.size(), kPrefix) == 0)
        why.erase(0, kPrefix.size());
    while (!why.empty() && why.back() == '\n')
        why.pop_back();
    return "Message not sent: " + why + "\n";
}

}  // namespace zyl::vantrel
