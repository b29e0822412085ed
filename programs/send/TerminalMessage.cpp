#include "TerminalMessage.h"

#include <string>

#include "TerminalText.h"
#include "messaging/Codes.h"
#include "messaging/Message.h"
#include "messaging/PropertyInfo.h"

namespace zyl::vantrel {

namespace {

// Property info with its texts escaped; the bytes as they came when they cannot be read (the
// dump then says so, as for any such value).
std::string EscapedPropertyInfo(const void* data, size_t size)
{
    zyl::PropertyInfo info;
    if (info.Unflatten(zyl::kPropertyInfoType, data, size) != zyl::kOk)
        return std::string(static_cast<const char*>(data), size);
    std::vector<zyl::PropertyEntry> properties(info.Properties(),
                                               info.Properties() + info.CountProperties());
    for (zyl::PropertyEntry& entry : properties) {
        entry.name = EscapeLineForTerminal(entry.name);
        entry.usage = EscapeLineForTerminal(entry.usage);
    }
    std::vector<zyl::ValueEntry> values(info.Values(), info.Values() + info.CountValues());
    for (zyl::ValueEntry& entry : values) {
        entry.name = EscapeLineForTerminal(entry.name);
        entry.usage = EscapeLineForTerminal(entry.usage);
    }
    std::string flat;
    zyl::PropertyInfo(std::move(properties), std::move(values)).Flatten(&flat);
    return flat;
}

}  // namespace

zyl::Message EscapeMessageForTerminal(const zyl::Message& msg)
{
    zyl::Message copy(msg.what);
    const int32_t fields = msg.CountNames(zyl::kAnyType);
    for (int32_t f = 0; f < fields; ++f) {
        const char* name = nullptr;
        zyl::type_code type = 0;
        int32_t count = 0;
        if (msg.GetInfo(zyl::kAnyType, f, &name, &type, &count) != zyl::kOk)
            continue;
        const std::string shownName = EscapeLineForTerminal(name);
        for (int32_t i = 0; i < count; ++i) {
            // Each value is copied into a field of its own name and type: the copy holds as
            // much as the message did, so these cannot fail for room.
            if (type == zyl::kStringType) {
                std::string text;
                if (msg.FindString(name, i, &text) == zyl::kOk)
                    (void)copy.AddString(shownName.c_str(), EscapeLineForTerminal(text));
            } else if (type == zyl::kMessageType) {
                zyl::Message nested;
                if (msg.FindMessage(name, i, &nested) == zyl::kOk)
                    (void)copy.AddMessage(shownName.c_str(), EscapeMessageForTerminal(nested));
            } else {
                const void* data = nullptr;
                ssize_t size = 0;
                if (msg.FindData(name, type, i, &data, &size) != zyl::kOk)
                    continue;
                if (type == zyl::kPropertyInfoType) {
                    const std::string info = EscapedPropertyInfo(data, size_t(size));
                    (void)copy.AddData(shownName.c_str(), type, info.data(), info.size());
                } else {
                    (void)copy.AddData(shownName.c_str(), type, data, size_t(size));
                }
            }
        }
    }
    return copy;
}

}  // namespace zyl::vantrel
