// The demo's own scripting suite on its application object:
//   "Note"   PCNT direct: the number of notes;
//            PCRT direct, optional "data" (string): appends a note, replies its index;
//            PGET index / reverse index: the note's text;
//            PSET index / reverse index, "data" (string): replaces the text;
//            PDEL index / reverse index: removes the note.
//   "Beep"   PEXE direct: bumps the beep counter (shown in the main window), replies the count.
//   "Beeps"  PGET direct: the counter; PSET direct, "data" (int32 >= 0): sets it.
// The application object's suite table (DemoApp::Suite) declares it; docs/demo.md describes
// it for users.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "messaging/Codes.h"

namespace zyl {
class Message;
}

namespace zyl::demo {

inline constexpr const char* kDemoSuite = "suite/vnd.Zyl-Tarn-demo";

// The notes and the counter, kept by the application object (its thread only).
class Notes {
public:
    // A limit on what a script can make the demo hold, so that a loop of creates cannot take
    // all memory: ample for a sample application.
    static constexpr size_t kMaxNotes = 10000;
    static constexpr size_t kMaxNoteLength = 64 * 1024;

    int32_t Count() const { return int32_t(fNotes.size()); }
    const std::vector<std::string>& All() const { return fNotes; }
    // The position named by an index or reverse index specifier (reverse: 0 is the last),
    // or -1 with *error and *why set.
    int32_t Pick(const zyl::Message& specifier, int32_t form, zyl::status_t* error,
                 std::string* why) const;
    // kErrTooLarge past the limits.
    zyl::status_t Add(const std::string& text, int32_t* index);
    zyl::status_t Set(int32_t index, const std::string& text);
    zyl::status_t Remove(int32_t index);
    const std::string& At(int32_t index) const { return fNotes[size_t(index)]; }

private:
    std::vector<std::string> fNotes;
};

}  // namespace zyl::demo
