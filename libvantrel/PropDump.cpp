#include "PropDump.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "messaging/Codes.h"
#include "messaging/Message.h"

namespace zyl::vantrel {

namespace {

using zyl::Message;
using zyl::PropertyInfo;

// Room for "%#010lx" of a 32-bit value: ten characters and the terminating NUL.
constexpr size_t kHexTextSize = 16;

struct CodeName {
    uint32_t code;
    const char* name;
};

// The command menu's codes in menu order, then the reply codes.
constexpr CodeName kCommandNames[] = {
    {zyl::kGetProperty, "ZYL_GET_PROPERTY"},
    {zyl::kSetProperty, "ZYL_SET_PROPERTY"},
    {zyl::kCreateProperty, "ZYL_CREATE_PROPERTY"},
    {zyl::kDeleteProperty, "ZYL_DELETE_PROPERTY"},
    {zyl::kCountProperties, "ZYL_COUNT_PROPERTIES"},
    {zyl::kExecuteProperty, "ZYL_EXECUTE_PROPERTY"},
    {zyl::kGetSupportedSuites, "ZYL_GET_SUPPORTED_SUITES"},
    {zyl::kReply, "ZYL_REPLY"},
    {zyl::kNoReply, "ZYL_NO_REPLY"},
    {zyl::kMessageNotUnderstood, "ZYL_MESSAGE_NOT_UNDERSTOOD"},
};

// Indexed by specifier kind; slot 0 is unused.
constexpr const char* kSpecNames[] = {
    nullptr,
    "ZYL_DIRECT_SPECIFIER",
    "ZYL_INDEX_SPECIFIER",
    "ZYL_REVERSE_INDEX_SPECIFIER",
    "ZYL_RANGE_SPECIFIER",
    "ZYL_REVERSE_RANGE_SPECIFIER",
    "ZYL_NAME_SPECIFIER",
    "ZYL_ID_SPECIFIER",
};

// "%#010lx": ten zero digits for 0, otherwise "0x" and eight lower-case digits.
void AppendHex(std::string& out, uint32_t value)
{
    char buf[kHexTextSize];
    int n = std::snprintf(buf, sizeof buf, "%#010lx", static_cast<unsigned long>(value));
    out.append(buf, size_t(n));
}

void AppendDecimal(std::string& out, int32_t value)
{
    char buf[kHexTextSize];
    int n = std::snprintf(buf, sizeof buf, "%d", int(value));
    out.append(buf, size_t(n));
}

// The code's bytes, most significant first, up to the first zero byte.
void AppendFourChars(std::string& out, uint32_t code)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = char((code >> shift) & 0xff);
        if (c == '\0')
            break;
        out.push_back(c);
    }
}

void AppendCodeText(std::string& out, uint32_t code)
{
    AppendHex(out, code);
    out.append(" ('");
    AppendFourChars(out, code);
    out.append("')");
}

void AppendTabs(std::string& out, int32_t count)
{
    if (count > 0)
        out.append(size_t(count), '\t');
}

int32_t TabsFor(int32_t depth)
{
    return depth < 0 ? 0 : depth;
}

// depth + n without signed overflow; a depth that large is far past any real nesting.
int32_t Deeper(int32_t depth, int32_t n)
{
    return depth > INT32_MAX - n ? INT32_MAX : depth + n;
}

// One whole line: `tabs` tabs, the text and a line end.
void AppendLine(std::string& out, int32_t tabs, std::string_view text)
{
    AppendTabs(out, tabs);
    out.append(text);
    out.push_back('\n');
}

// The start of one of several values or entries: `tabs` tabs, then "[index]:" and a tab.
void AppendIndexPrefix(std::string& out, int32_t tabs, int32_t index)
{
    AppendTabs(out, tabs);
    out.push_back('[');
    AppendDecimal(out, index);
    out.append("]:\t");
}

// `label = "text"` followed by `ending` and a line end; the text goes in unescaped.
void AppendQuotedLine(std::string& out, int32_t tabs, const char* label, const std::string& text,
                      const char* ending)
{
    AppendTabs(out, tabs);
    out.append(label).append(" = \"").append(text).append("\"").append(ending);
    out.push_back('\n');
}

// `label = ` and the value as "%#010lx", then a line end.
void AppendHexLine(std::string& out, int32_t tabs, const char* label, uint32_t value)
{
    AppendTabs(out, tabs);
    out.append(label).append(" = ");
    AppendHex(out, value);
    out.push_back('\n');
}

void AppendMessage(std::string& out, const Message& msg, uint32_t flags, int32_t depth);
void AppendPropInfo(std::string& out, const PropertyInfo& info, int32_t depth);

void AppendField(std::string& out, const Message& msg, const char* name, uint32_t type,
                 int32_t index, uint32_t flags, int32_t depth)
{
    switch (type) {
    case zyl::kStringType: {
        const char* text = "";
        // The field and its value were just enumerated.
        (void)msg.FindString(name, index, &text);
        out.push_back('"');
        out.append(text);
        out.push_back('"');
        return;
    }
    case zyl::kInt32Type: {
        int32_t value = 0;
        // As above.
        (void)msg.FindInt32(name, index, &value);
        if (std::strcmp(name, zyl::kErrorField) == 0) {
            // The platform's text: its own codes by name, errno values as the C library says.
            out.append(zyl::StatusText(value));
        } else {
            AppendDecimal(out, value);
            out.push_back('L');
        }
        return;
    }
    case zyl::kMessageType: {
        // The field and its value were just enumerated; a failed lookup renders the empty
        // message, as the lookup leaves the local one untouched.
        Message nested;
        (void)msg.FindMessage(name, index, &nested);
        if (std::strcmp(name, zyl::kSpecifiersField) == 0)
            flags |= kDumpWhatAsSpecifier;
        AppendMessage(out, nested, flags, depth);
        return;
    }
    case zyl::kPropertyInfoType: {
        const void* data = nullptr;
        ssize_t size = 0;
        if (msg.FindData(name, zyl::kPropertyInfoType, index, &data, &size) != zyl::kOk ||
            size < 0) {
            std::fputs("Lost the prop info data!\n", stdout);
            return;
        }
        PropertyInfo info;
        if (info.Unflatten(zyl::kPropertyInfoType, data, size_t(size)) != zyl::kOk) {
            std::fputs("Couldn't decode prop info!\n", stdout);
            return;
        }
        AppendPropInfo(out, info, depth);
        return;
    }
    default:
        out.append("data ('");
        AppendFourChars(out, type);
        out.append("')");
        return;
    }
}

// Recursion is one level per nested message. Messages from another process are at most
// Message::kMaxNesting deep (Unflatten refuses more), so the stack stays bounded.
void AppendMessage(std::string& out, const Message& msg, uint32_t flags, int32_t depth)
{
    const int32_t outer = TabsFor(depth);
    const int32_t inner = Deeper(outer, 1);

    out.append("message what = ");
    if (flags & kDumpWhatAsSpecifier)
        out.append(GetSpecName(msg.what));
    else if (flags & kDumpWhatAsCommand)
        out.append(GetCommandName(msg.what));
    else
        AppendCodeText(out, msg.what);
    out.append(" {\n");

    const int32_t count = msg.CountNames(zyl::kAnyType);
    for (int32_t p = 0;; ++p) {
        const char* name = nullptr;
        zyl::type_code type = 0;
        int32_t values = 0;
        if (msg.GetInfo(zyl::kAnyType, p, &name, &type, &values) != zyl::kOk)
            break;
        AppendTabs(out, inner);
        out.append(name);
        out.append(" = ");
        if (values == 1) {
            AppendField(out, msg, name, type, 0, 0, Deeper(depth, 1));
        } else {
            out.append("{\n");
            for (int32_t i = 0; i < values; ++i) {
                AppendIndexPrefix(out, inner, i);
                AppendField(out, msg, name, type, i, 0, Deeper(depth, 2));
                if (i + 1 < values)
                    out.push_back(',');
                out.push_back('\n');
            }
            AppendTabs(out, inner);
            out.push_back('}');
        }
        if (p + 1 != count)
            out.append(", ");
        out.push_back('\n');
    }

    AppendTabs(out, outer);
    out.push_back('}');
}

// Appends the codes of a ten-slot list up to its first 0, one per line, commas between.
template <typename NameOf>
void AppendCodeList(std::string& out, const uint32_t (&slots)[zyl::PropertyEntry::kMaxSlots],
                    int32_t tabs, NameOf nameOf)
{
    int length = 0;
    while (length < zyl::PropertyEntry::kMaxSlots && slots[length] != 0)
        ++length;
    for (int i = 0; i < length; ++i)
        AppendLine(out, tabs, nameOf(slots[i]) + (i + 1 < length ? "," : ""));
}

// The lines that end a property or value entry: its usage text and extra data at d + 3
// tabs, then its closing brace at d + 2, with a comma unless it is the last entry.
void AppendEntryEnd(std::string& out, int32_t d, const std::string& usage, uint32_t extraData,
                    bool last)
{
    AppendQuotedLine(out, Deeper(d, 3), "usage", usage, "");
    AppendHexLine(out, Deeper(d, 3), "extra data", extraData);
    AppendLine(out, Deeper(d, 2), last ? "}" : "},");
}

void AppendPropInfo(std::string& out, const PropertyInfo& info, int32_t depth)
{
    const int32_t d = TabsFor(depth);
    const int32_t d1 = Deeper(d, 1), d3 = Deeper(d, 3), d4 = Deeper(d, 4);

    out.append("prop_info = {\n");

    const int32_t properties = info.CountProperties();
    if (properties <= 0) {
        AppendLine(out, d1, "properties = 0,");
    } else {
        AppendLine(out, d1, "properties = {");
        const zyl::PropertyEntry* entries = info.Properties();
        for (int32_t i = 0; i < properties; ++i) {
            const zyl::PropertyEntry& e = entries[i];
            AppendIndexPrefix(out, d1, i);
            out.append("property = {\n");
            AppendQuotedLine(out, d3, "name", e.name, ",");
            AppendLine(out, d3, "commands = {");
            AppendCodeList(out, e.commands, d4, GetCommandName);
            AppendLine(out, d3, "},");
            AppendLine(out, d3, "specifiers = {");
            AppendCodeList(out, e.specifiers, d4, GetSpecName);
            AppendLine(out, d3, "},");
            AppendEntryEnd(out, d, e.usage, e.extraData, i + 1 == properties);
        }
        AppendLine(out, d1, "},");
    }

    const int32_t values = info.CountValues();
    if (values <= 0) {
        AppendLine(out, d1, "values = 0");
    } else {
        AppendLine(out, d1, "values = {");
        const zyl::ValueEntry* entries = info.Values();
        for (int32_t i = 0; i < values; ++i) {
            const zyl::ValueEntry& e = entries[i];
            AppendIndexPrefix(out, d1, i);
            out.append("value {\n");
            AppendQuotedLine(out, d3, "name", e.name, ",");
            AppendHexLine(out, d3, "value", e.value);
            AppendEntryEnd(out, d, e.usage, e.extraData, i + 1 == values);
        }
        AppendLine(out, d1, "}");
    }

    AppendTabs(out, d);
    out.push_back('}');
}

}  // namespace

std::string CodeText(uint32_t code)
{
    std::string out;
    AppendCodeText(out, code);
    return out;
}

std::string GetCommandName(uint32_t code)
{
    for (const CodeName& entry : kCommandNames) {
        if (entry.code == code)
            return entry.name;
    }
    return CodeText(code);
}

std::string GetSpecName(uint32_t kind)
{
    if (kind >= 1 && kind < std::size(kSpecNames))
        return kSpecNames[kind];
    return CodeText(kind);
}

std::string DumpMessage(const zyl::Message& msg, uint32_t flags, int32_t depth)
{
    std::string out;
    AppendMessage(out, msg, flags, depth);
    return out;
}

std::string DumpMessageField(const zyl::Message& msg, const char* name, uint32_t type,
                             int32_t index, uint32_t flags, int32_t depth)
{
    std::string out;
    AppendField(out, msg, name != nullptr ? name : "", type, index, flags, depth);
    return out;
}

std::string DumpPropInfo(const zyl::PropertyInfo& info, int32_t depth)
{
    std::string out;
    AppendPropInfo(out, info, depth);
    return out;
}

}  // namespace zyl::vantrel
