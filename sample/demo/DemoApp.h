// The demo's application object: the standard application suite plus the demo suite of
// NoteSuite.h. It keeps the notes and the beep counter (in its own thread only) and tells the
// windows when they change, so that what a script does shows on screen.
#pragma once

#include <string>

#include "NoteSuite.h"
#include "messaging/Application.h"
#include "messaging/Messenger.h"

namespace zyl {
struct ScriptRequest;
template <class H>
class ScriptSuite;
}  // namespace zyl

namespace zyl::demo {

class DemoApp : public zyl::Application {
public:
    // Creates and shows the main window and the notes window.
    DemoApp();

    void MessageReceived(zyl::Message* msg) override;
    zyl::Handler* ResolveSpecifier(zyl::Message* msg, int32_t index, zyl::Message* specifier,
                                   int32_t what, const char* property) override;
    zyl::status_t GetSupportedSuites(zyl::Message* data) override;

private:
    // The demo suite (NoteSuite.h): the table its scripting methods read.
    static const zyl::ScriptSuite<DemoApp>& Suite();
    // The note an index or reverse index picks, or -1 after replying why none.
    int32_t PickNote(const zyl::ScriptRequest& request);
    // The answers to "Note" 'PCRT', 'PSET' and 'PDEL' and to "Beeps" 'PSET'.
    void CreateNote(zyl::Message* msg);
    void SetNote(zyl::Message* msg, int32_t at);
    void DeleteNote(zyl::Message* msg, int32_t at);
    void SetBeepsFrom(zyl::Message* msg);
    void Beep();
    void SetBeeps(int32_t count);
    void AddNote(const std::string& text, int32_t* index);
    // Tell the windows; a window that has closed is skipped.
    void BeepsChanged();
    void NotesChanged();
    void Log(const std::string& line);

    Notes fNotes;
    int32_t fBeeps = 0;
    zyl::Messenger fMainWindow;
    zyl::Messenger fNotesWindow;
};

}  // namespace zyl::demo
