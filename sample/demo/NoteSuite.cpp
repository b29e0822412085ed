/*
 * Keeps the notes in a vector whose positions are the indexes that scripts and windows use. Pick
 * turns a specifier into a position, which can then go to At, Set or Remove. Removing a note
 * shifts the later ones down, so a position picked earlier may no longer name the same note.
 */
#include "NoteSuite.h"

#include "messaging/Message.h"

namespace zyl::demo {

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
    // Worked out in 64 bits because a reverse index of -2147483648 would overflow 32. With 3
    // notes, reverse index 0 gives 2, while 3 gives -1 and is refused.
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

}  // namespace zyl::demo
