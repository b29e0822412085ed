/*
 * Turns a target's suite listing into table rows, fills the rows with current values and reads
 * edited text back into a message. PropertiesFromSuites makes the rows; FetchValues then sends a
 * request for each readable or countable one, until the target stops answering, and stores a
 * display text from ReplyValueText and a plainer one from EditText. SetType chooses the type for a
 * set and AddTypedValue parses the text, so a form changed in EditText has to change there too.
 * Nothing is kept between calls except what the caller's rows hold.
 */
#include "PropertyList.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DataValue.h"
#include "Probe.h"
#include "PropDump.h"
#include "ValueParsers.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"
#include "messaging/PropertyInfo.h"
#include "support/Rect.h"

namespace zyl::vantrel {

namespace {

struct Word {
    uint32_t code;
    const char* text;
};

constexpr Word kCommandWords[] = {
    {zyl::kGetProperty, "get"},           {zyl::kSetProperty, "set"},
    {zyl::kCreateProperty, "create"},     {zyl::kDeleteProperty, "delete"},
    {zyl::kCountProperties, "count"},     {zyl::kExecuteProperty, "execute"},
    {zyl::kGetSupportedSuites, "suites"},
};

// The position is the specifier's code, so the order is fixed, and the empty first entry only
// fills position 0. KindWords checks for 1 to 7 before it indexes; that bound has to follow the
// table.
constexpr const char* kKindWords[] = {"",      "direct", "index", "rindex",
                                      "range", "rrange", "name",  "id"};

bool Has(const std::vector<uint32_t>& list, uint32_t value)
{
    for (uint32_t v : list) {
        if (v == value)
            return true;
    }
    return false;
}

// A command or kind list that is empty accepts every one.
bool Accepts(const std::vector<uint32_t>& list, uint32_t value)
{
    return list.empty() || Has(list, value);
}

// Six significant digits with no trailing zeros: 110.0 gives 110 and 0.5 stays 0.5. Both the shown
// and the editable rectangle are built from it.
std::string Number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
}

// A run of blanks is only remembered, and written as one space when the next other character
// comes. Blanks at either end therefore vanish, and a line break followed by an indent shrinks to
// a single space.
std::string OneLine(const std::string& text)
{
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == '\n' || c == '\t' || c == ' ') {
            space = true;
            continue;
        }
        if (space && !out.empty())
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// The results of the typed finds are ignored, so each local starts at a neutral value to have
// something defined to print. `i` has to be below the count GetInfo gave for the field.
std::string ValueAt(const zyl::Message& msg, const char* name, zyl::type_code type, int32_t i)
{
    switch (type) {
    case zyl::kStringType: {
        std::string s;
        (void)msg.FindString(name, i, &s);
        return "\"" + s + "\"";
    }
    case zyl::kInt32Type: {
        int32_t v = 0;
        (void)msg.FindInt32(name, i, &v);
        return std::to_string(v);
    }
    case zyl::kBoolType: {
        bool v = false;
        (void)msg.FindBool(name, i, &v);
        return v ? "true" : "false";
    }
    case zyl::kRectType: {
        zyl::Rect r;
        (void)msg.FindRect(name, i, &r);
        return "(" + Number(r.left) + ", " + Number(r.top) + ", " + Number(r.right) + ", " +
               Number(r.bottom) + ") " + Number(r.Width()) + "\xC3\x97" + Number(r.Height());
    }
    case zyl::kMessengerType: {
        zyl::Messenger m;
        (void)msg.FindMessenger(name, i, &m);
        return "messenger pid " + std::to_string(m.Team()) + " token " + std::to_string(m.Token());
    }
    case zyl::kMessageType: {
        zyl::Message nested;
        (void)msg.FindMessage(name, i, &nested);
        return OneLine(nested.ToString());
    }
    case zyl::kPropertyInfoType: {
        const void* data = nullptr;
        ssize_t size = 0;
        zyl::PropertyInfo info;
        if (msg.FindData(name, type, i, &data, &size) == zyl::kOk &&
            info.Unflatten(type, data, size_t(size)) == zyl::kOk)
            return std::to_string(info.CountProperties()) + " properties";
        return "property info";
    }
    default: {
        const void* data = nullptr;
        ssize_t size = 0;
        (void)msg.FindData(name, type, i, &data, &size);
        std::string text = std::to_string(size) + " bytes of " + CodeText(type);
        // Numbers the platform carries as raw bytes are shown as numbers.
        if (type == kInt64Type && size == 8) {
            int64_t v = 0;
            // Copied out because the field's bytes have no known alignment. The size test comes
            // first, as copying 8 bytes from a shorter field would run past its end; other sizes
            // keep the byte count text.
            std::memcpy(&v, data, 8);
            text = std::to_string(v);
        } else if (type == kDoubleType && size == 8) {
            double v = 0;
            std::memcpy(&v, data, 8);
            text = std::to_string(v);
        } else if (type == kFloatType && size == 4) {
            float v = 0;
            std::memcpy(&v, data, 4);
            text = Number(v);
        }
        return text;
    }
    }
}

}  // namespace

std::string FieldText(const zyl::Message& msg, const char* name)
{
    zyl::type_code type = 0;
    int32_t count = 0;
    if (msg.GetInfo(name, &type, &count) != zyl::kOk || count == 0)
        return std::string();
    if (count == 1)
        return ValueAt(msg, name, type, 0);
    std::string text = "[";
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0)
            text += ", ";
        text += ValueAt(msg, name, type, i);
    }
    return text + "]";
}

// Only a kReply that carries a result counts as a value; a kReply without one is marked refused
// too and gets the last text. Neither `type` nor `refused` may be null.
std::string ReplyValueText(const zyl::Message& reply, zyl::type_code* type, bool* refused)
{
    int32_t count = 0;
    *type = 0;
    *refused = false;
    if (reply.what == zyl::kReply && reply.GetInfo(zyl::kResultField, type, &count) == zyl::kOk)
        return FieldText(reply, zyl::kResultField);
    *refused = true;
    if (reply.what == zyl::kMessageNotUnderstood)
        return RefusalText(reply);
    return "no value in the reply (" + GetCommandName(reply.what) + ")";
}

std::vector<PropertyRow> PropertiesFromSuites(const zyl::Message& suites)
{
    std::vector<PropertyRow> rows;
    std::string suite;
    // Names and tables are paired by position: suites[s] goes with info[s]. A table that is absent
    // or unreadable skips only its own suite, and `s` still moves on, so later pairs stay matched.
    for (int32_t s = 0; suites.FindString("suites", s, &suite) == zyl::kOk; ++s) {
        const void* data = nullptr;
        ssize_t size = 0;
        zyl::PropertyInfo info;
        if (suites.FindData("info", zyl::kPropertyInfoType, s, &data, &size) != zyl::kOk ||
            info.Unflatten(zyl::kPropertyInfoType, data, size_t(size)) != zyl::kOk)
            continue;
        for (int32_t p = 0; p < info.CountProperties(); ++p) {
            const zyl::PropertyEntry& entry = info.Properties()[p];
            PropertyRow* row = nullptr;
            for (PropertyRow& existing : rows) {
                if (existing.name == entry.name)
                    row = &existing;
            }
            const bool fresh = row == nullptr;
            if (fresh) {
                // Adding a row may move the others in memory, so the pointer is taken from
                // rows.back() only after emplace_back and is looked up again for the next entry.
                rows.emplace_back();
                row = &rows.back();
                row->suite = suite;
                row->name = entry.name;
                row->usage = entry.usage;
            }
            // The first 0 ends a slot list, and a full list has no 0, which is why kMaxSlots
            // bounds the loop as well.
            for (int k = 0; k < zyl::PropertyEntry::kMaxSlots && entry.commands[k] != 0; ++k) {
                if (!Has(row->commands, entry.commands[k]))
                    row->commands.push_back(entry.commands[k]);
            }
            for (int k = 0; k < zyl::PropertyEntry::kMaxSlots && entry.specifiers[k] != 0; ++k) {
                if (!Has(row->kinds, entry.specifiers[k]))
                    row->kinds.push_back(entry.specifiers[k]);
            }
            for (int k = 0; k < zyl::PropertyEntry::kMaxSlots && entry.types[k] != 0; ++k)
                row->types.push_back(entry.types[k]);
            // What the direct specifier does is told by the entries that accept it.
            std::vector<uint32_t> commands;
            std::vector<uint32_t> kinds;
            for (int k = 0; k < zyl::PropertyEntry::kMaxSlots && entry.commands[k] != 0; ++k)
                commands.push_back(entry.commands[k]);
            for (int k = 0; k < zyl::PropertyEntry::kMaxSlots && entry.specifiers[k] != 0; ++k)
                kinds.push_back(entry.specifiers[k]);
            // Tested on this entry's own lists, not the merged ones. If one entry has get with
            // direct and another has count with index, the row lists both commands and both kinds,
            // yet countable stays false because no single entry allows a direct count.
            if (Accepts(kinds, zyl::kDirectSpecifier)) {
                row->gettable = row->gettable || Has(commands, zyl::kGetProperty);
                row->settable = row->settable || Has(commands, zyl::kSetProperty);
                row->countable = row->countable || Has(commands, zyl::kCountProperties);
                row->action = row->action || Has(commands, zyl::kExecuteProperty);
            }
        }
    }
    return rows;
}

void FetchValues(pid_t pid, const std::vector<SpecifierRow>& rows, int64_t timeoutUs,
                 std::vector<PropertyRow>* properties)
{
    for (PropertyRow& row : *properties) {
        // "Messenger" answers with a fresh messenger each time; it is read like the others.
        const uint32_t command = row.gettable    ? zyl::kGetProperty
                                 : row.countable ? zyl::kCountProperties
                                                 : 0;
        if (command == 0)
            continue;
        zyl::Message msg;
        std::string failure;
        if (!BuildRequest(command, rows, row.name, &msg, &failure)) {
            row.value = failure;
            row.refused = true;
            continue;
        }
        zyl::Message reply;
        const zyl::status_t status = Ask(pid, msg, &reply, timeoutUs, nullptr);
        if (status != zyl::kOk) {
            row.value = std::string("no answer: ") + zyl::StatusText(status);
            row.refused = true;
            // Time-outs add up: going on through twenty silent rows could hold the worker for
            // twenty of them. Rows after the break keep the values they came in with.
            if (status == zyl::kErrTimedOut || status == zyl::kErrGone)
                break;  // a target that does not answer one answers none of the others in time
            continue;
        }
        row.value = ReplyValueText(reply, &row.valueType, &row.refused);
        row.editText = EditText(reply);
        if (command == zyl::kCountProperties && !row.refused)
            row.value = "count " + row.value;
    }
}

std::string EditText(const zyl::Message& reply)
{
    zyl::type_code type = 0;
    int32_t count = 0;
    if (reply.GetInfo(zyl::kResultField, &type, &count) != zyl::kOk || count < 1)
        return std::string();
    switch (type) {
    case zyl::kStringType: {
        std::string s;
        (void)reply.FindString(zyl::kResultField, &s);
        return s;
    }
    case zyl::kRectType: {
        zyl::Rect r;
        (void)reply.FindRect(zyl::kResultField, &r);
        return Number(r.left) + ", " + Number(r.top) + ", " + Number(r.right) + ", " +
               Number(r.bottom);
    }
    // ValueAt writes these just as AddTypedValue reads them, 42 or true. Strings cannot share it,
    // because the quotes it adds would be stored as part of the value.
    case zyl::kInt32Type:
    case zyl::kBoolType:
        return ValueAt(reply, zyl::kResultField, type, 0);
    default:
        return std::string();
    }
}

std::string CommandWords(const std::vector<uint32_t>& commands)
{
    std::string text;
    for (uint32_t code : commands) {
        const char* word = nullptr;
        for (const Word& w : kCommandWords) {
            if (w.code == code)
                word = w.text;
        }
        if (!text.empty())
            text += ' ';
        text += word != nullptr ? std::string(word) : CodeText(code);
    }
    return text;
}

// An empty list means no restriction, as in Accepts, hence "any". Codes 1 and 3 give "direct
// rindex"; a code outside 1 to 7 goes to CodeText.
std::string KindWords(const std::vector<uint32_t>& kinds)
{
    std::string text;
    for (uint32_t kind : kinds) {
        if (!text.empty())
            text += ' ';
        text += kind >= 1 && kind <= 7 ? std::string(kKindWords[kind]) : CodeText(kind);
    }
    return text.empty() ? "any" : text;
}

// A declared type holds even when no value was read, so it comes first. A row without types whose
// value came as a rectangle is set as one; with valueType still 0 the text goes as a string.
zyl::type_code SetType(const PropertyRow& row)
{
    if (!row.types.empty())
        return row.types.front();
    if (row.valueType != 0)
        return row.valueType;
    return zyl::kStringType;
}

bool AddTypedValue(zyl::Message* msg, zyl::type_code type, const std::string& text,
                   std::string* error)
{
    switch (type) {
    case zyl::kStringType:
        return msg->AddString("data", text) == zyl::kOk;
    case zyl::kInt32Type: {
        int32_t value = 0;
        if (ParseInt32Text(text.c_str(), &value) != zyl::kOk) {
            *error = "\"" + text + "\" is not a 32-bit whole number";
            return false;
        }
        return msg->AddInt32("data", value) == zyl::kOk;
    }
    case zyl::kBoolType:
        if (text != "true" && text != "false") {
            *error = "\"" + text + "\" is not true or false";
            return false;
        }
        return msg->AddBool("data", text == "true") == zyl::kOk;
    case zyl::kRectType: {
        float v[4];
        char rest = 0;
        // Brackets and commas become blanks, so (10, 20, 110, 40) and 10 20 110 40 read the same.
        // Working on a copy leaves `text` whole for the error message.
        std::string plain = text;
        for (char& c : plain) {
            if (c == '(' || c == ')' || c == ',')
                c = ' ';
        }
        // The fifth conversion catches leftovers: four numbers alone give 4, a further character
        // makes it 5, and three numbers give 3, so only 4 is accepted. The blank before %c lets
        // trailing spaces pass.
        if (std::sscanf(plain.c_str(), "%f %f %f %f %c", &v[0], &v[1], &v[2], &v[3], &rest) != 4) {
            *error = "\"" + text + "\" is not a rectangle (left, top, right, bottom)";
            return false;
        }
        return msg->AddRect("data", zyl::Rect(v[0], v[1], v[2], v[3])) == zyl::kOk;
    }
    default: {
        // These types go through the TYPE:VALUE reader: 42 for an int64 becomes int64:42. The
        // prefixes have to match the type names in DataValue.cpp.
        const char* word = type == kInt64Type    ? "int64:"
                           : type == kFloatType  ? "float:"
                           : type == kDoubleType ? "double:"
                                                 : nullptr;
        if (word == nullptr) {
            *error = "a value of type " + CodeText(type) + " cannot be written here";
            return false;
        }
        DataValue value;
        if (!ParseDataValue(word + text, &value, error))
            return false;
        return AddDataValue(msg, "data", value) == zyl::kOk;
    }
    }
}

}  // namespace zyl::vantrel
