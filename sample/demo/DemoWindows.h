// The demo's windows.
//
// "Vantrel Demo" (MainWindow): a box "Counter" whose label shows the beep counter, with the
// buttons "Beep", "Reset" and a disabled "Louder"; a text control "Name"; a menu field
// "Colour" whose choice paints the view "Swatch"; and a read-only log "Log" in a scroll view.
// Closing it ends the application.
//
// "Demo Notes" (NotesWindow): an outline list "NoteList" with the notes under "Notes" and the
// colours under "Colours"; invoking an entry (double-click, Enter) logs it in the main window.
// A text control "NoteText" with the buttons "Add" and "Delete" edit the notes.
//
// Each window changes its views in its own thread only, in answer to its messages.
#pragma once

#include <string>
#include <vector>

#include "interface/Window.h"

namespace zyl {
class Box;
class OutlineListView;
class TextControl;
class TextView;
class View;
}  // namespace zyl

namespace zyl::demo {

class MainWindow : public zyl::Window {
public:
    MainWindow();
    void MessageReceived(zyl::Message* msg) override;
    // Ends the application with the window.
    bool QuitRequested() override;

private:
    void AppendLog(const std::string& line);

    zyl::Box* fCounter;
    zyl::View* fSwatch;
    zyl::TextView* fLog;
};

class NotesWindow : public zyl::Window {
public:
    explicit NotesWindow(const std::vector<std::string>& notes);
    void MessageReceived(zyl::Message* msg) override;

private:
    void Fill(const std::vector<std::string>& notes);

    zyl::OutlineListView* fList;
    zyl::TextControl* fText;
    int32_t fNoteCount = 0;
};

}  // namespace zyl::demo
