#include "NoteSuite.h"

#include <cstring>

#include "messaging/Message.h"

namespace demo {

using namespace zyl;

namespace {

PropertyEntry Entry(const char* name, std::initializer_list<uint32_t> commands,
                    std::initializer_list<uint32_t> specifiers, const char* usage,
                    std::initializer_list<type_code> types)
{
    PropertyEntry entry;
    entry.name = name;
    int i = 0;
    for (uint32_t command : commands)
        entry.commands[i++] = command;
    i = 0;
    for (uint32_t specifier : specifiers)
        entry.specifiers[i++] = specifier;
    i = 0;
    for (type_code type : types)
        entry.types[i++] = type;
    entry.usage = usage;
    return entry;
}

}  // namespace

const PropertyInfo& DemoSuiteInfo()
{
    static const PropertyInfo info({
        Entry("Note", {kCountProperties}, {kDirectSpecifier}, "Returns the number of notes.",
              {kInt32Type}),
        Entry("Note", {kCreateProperty}, {kDirectSpecifier},
              "Appends a note with the text in \"data\" (or an empty one); returns its index.",
              {kInt32Type}),
        Entry("Note", {kGetProperty, kSetProperty, kDeleteProperty},
              {kIndexSpecifier, kReverseIndexSpecifier},
              "Gets, sets (text in \"data\") or deletes one note.", {kStringType}),
        Entry("Beep", {kExecuteProperty}, {kDirectSpecifier},
              "Bumps the beep counter shown in the main window; returns the new count.",
              {kInt32Type}),
        Entry("Beeps", {kGetProperty, kSetProperty}, {kDirectSpecifier},
              "The beep counter; set it with an int32 \"data\" of 0 or more.", {kInt32Type}),
    });
    return info;
}

bool IsDemoProperty(const char* property)
{
    return property != nullptr &&
           (std::strcmp(property, "Note") == 0 || std::strcmp(property, "Beep") == 0 ||
            std::strcmp(property, "Beeps") == 0);
}

int32_t Notes::Pick(const Message& specifier, int32_t form, status_t* error, std::string* why) const
{
    int32_t index = 0;
    if ((form != int32_t(kIndexSpecifier) && form != int32_t(kReverseIndexSpecifier)) ||
        specifier.FindInt32(kIndexField, &index) != kOk) {
        *error = kErrBadScriptSyntax;
        *why = "a note is named by an index or a reverse index";
        return -1;
    }
    const int64_t count = int64_t(fNotes.size());
    const int64_t at =
        form == int32_t(kIndexSpecifier) ? int64_t(index) : count - 1 - int64_t(index);
    if (at < 0 || at >= count) {
        *error = kErrBadIndex;
        *why = "note " +
               std::string(form == int32_t(kIndexSpecifier) ? "index " : "reverse index ") +
               std::to_string(index) + " is out of range: there " + (count == 1 ? "is " : "are ") +
               std::to_string(count) + (count == 1 ? " note" : " notes");
        return -1;
    }
    return int32_t(at);
}

status_t Notes::Add(const std::string& text, int32_t* index)
{
    if (fNotes.size() >= kMaxNotes || text.size() > kMaxNoteLength)
        return kErrTooLarge;
    fNotes.push_back(text);
    *index = int32_t(fNotes.size() - 1);
    return kOk;
}

status_t Notes::Set(int32_t index, const std::string& text)
{
    if (index < 0 || size_t(index) >= fNotes.size())
        return kErrBadIndex;
    if (text.size() > kMaxNoteLength)
        return kErrTooLarge;
    fNotes[size_t(index)] = text;
    return kOk;
}

status_t Notes::Remove(int32_t index)
{
    if (index < 0 || size_t(index) >= fNotes.size())
        return kErrBadIndex;
    fNotes.erase(fNotes.begin() + index);
    return kOk;
}

}  // namespace demo
