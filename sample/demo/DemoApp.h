// The demo's application object: the standard application suite plus the demo suite of
// NoteSuite.h. It keeps the notes and the beep counter (in its own thread only) and tells the
// windows when they change, so that what a script does shows on screen.
#pragma once

#include <string>

#include "NoteSuite.h"
#include "messaging/Application.h"
#include "messaging/Messenger.h"

namespace demo {

class DemoApp : public zyl::Application {
public:
    // Creates and shows the main window and the notes window.
    DemoApp();

    void MessageReceived(zyl::Message* msg) override;
    zyl::Handler* ResolveSpecifier(zyl::Message* msg, int32_t index, zyl::Message* specifier,
                                   int32_t what, const char* property) override;
    zyl::status_t GetSupportedSuites(zyl::Message* data) override;

private:
    void HandleScripting(zyl::Message* msg, const zyl::Message& specifier, int32_t form,
                         const std::string& property);
    void HandleNote(zyl::Message* msg, const zyl::Message& specifier, int32_t form);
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

}  // namespace demo
