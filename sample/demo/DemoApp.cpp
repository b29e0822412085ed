#include "DemoApp.h"

#include <cstdint>
#include <utility>

#include "DemoProtocol.h"
#include "DemoWindows.h"
#include "messaging/Message.h"

namespace demo {

using namespace zyl;

namespace {

// Updates for the windows are posted without waiting: a window that is busy or gone misses one.
constexpr int64_t kNoWait = 0;

void ReplyString(Message* msg, const std::string& value)
{
    Message reply(kReply);
    // Fixed names and short values cannot fail; a sender gone meanwhile cannot be told.
    (void)reply.AddString(kResultField, value);
    (void)msg->SendReply(reply);
}

void ReplyInt32(Message* msg, int32_t value)
{
    Message reply(kReply);
    (void)reply.AddInt32(kResultField, value);
    (void)msg->SendReply(reply);
}

// A change done: the convention is a reply whose "error" is 0.
void ReplyDone(Message* msg)
{
    Message reply(kReply);
    (void)reply.AddInt32(kErrorField, kOk);
    (void)msg->SendReply(reply);
}

}  // namespace

DemoApp::DemoApp() : Application(kSignature)
{
    if (InitCheck() != kOk)
        return;
    int32_t index = 0;
    fNotes.Add("Welcome to the demo", &index);
    fNotes.Add("Double-click a note", &index);

    auto* main = new MainWindow();
    fMainWindow = Messenger(main);
    auto* notes = new NotesWindow(fNotes.All());
    fNotesWindow = Messenger(notes);
    main->Show();
    notes->Show();
}

Handler* DemoApp::ResolveSpecifier(Message* msg, int32_t index, Message* specifier, int32_t what,
                                   const char* property)
{
    if (msg->what != kGetSupportedSuites && IsDemoProperty(property))
        return this;  // answered, or refused with a reason, in MessageReceived
    return Application::ResolveSpecifier(msg, index, specifier, what, property);
}

void DemoApp::MessageReceived(Message* msg)
{
    int32_t index = 0;
    int32_t form = 0;
    const char* property = nullptr;
    Message specifier;
    if (msg->what != kGetSupportedSuites &&
        msg->GetCurrentSpecifier(&index, &specifier, &form, &property) == kOk &&
        IsDemoProperty(property)) {
        HandleScripting(msg, specifier, form, property);
        return;
    }
    switch (msg->what) {
    case kBeep:
        Beep();
        return;
    case kResetBeeps:
        SetBeeps(0);
        return;
    case kAddNote: {
        std::string text;
        // The notes window always sends its text.
        (void)msg->FindString("text", &text);
        int32_t added = 0;
        AddNote(text, &added);
        return;
    }
    case kDeleteNote: {
        int32_t at = -1;
        if (msg->FindInt32("index", &at) == kOk && fNotes.Remove(at) == kOk) {
            Log("Note " + std::to_string(at) + " deleted");
            NotesChanged();
        }
        return;
    }
    case kLogLine: {
        std::string text;
        if (msg->FindString("text", &text) == kOk)
            Log(text);
        return;
    }
    default:
        Application::MessageReceived(msg);
    }
}

void DemoApp::HandleScripting(Message* msg, const Message& specifier, int32_t form,
                              const std::string& property)
{
    if (property == "Note") {
        HandleNote(msg, specifier, form);
        return;
    }
    if (form != int32_t(kDirectSpecifier)) {
        ReplyNotUnderstood(msg, kErrBadScriptSyntax,
                           UnsupportedText(msg->what, property.c_str(), form));
        return;
    }
    if (property == "Beep" && msg->what == kExecuteProperty) {
        Beep();
        ReplyInt32(msg, fBeeps);
        return;
    }
    if (property == "Beeps" && msg->what == kGetProperty) {
        ReplyInt32(msg, fBeeps);
        return;
    }
    if (property == "Beeps" && msg->what == kSetProperty) {
        int32_t count = 0;
        if (msg->FindInt32(kDataField, &count) != kOk || count < 0) {
            ReplyNotUnderstood(msg, kErrBadValue,
                               "\"Beeps\" is set with an int32 \"data\" of 0 or more");
            return;
        }
        SetBeeps(count);
        ReplyDone(msg);
        return;
    }
    ReplyNotUnderstood(msg, kErrBadScriptSyntax,
                       UnsupportedText(msg->what, property.c_str(), form));
}

void DemoApp::HandleNote(Message* msg, const Message& specifier, int32_t form)
{
    if (form == int32_t(kDirectSpecifier)) {
        if (msg->what == kCountProperties) {
            ReplyInt32(msg, fNotes.Count());
            return;
        }
        if (msg->what == kCreateProperty) {
            std::string text;
            if (msg->HasField(kDataField) && msg->FindString(kDataField, &text) != kOk) {
                ReplyNotUnderstood(msg, kErrBadType, "a new note's \"data\" must be a string");
                return;
            }
            int32_t index = -1;
            AddNote(text, &index);
            if (index < 0) {
                ReplyNotUnderstood(msg, kErrTooLarge,
                                   "the demo holds at most " + std::to_string(Notes::kMaxNotes) +
                                       " notes of at most " +
                                       std::to_string(Notes::kMaxNoteLength) + " bytes");
                return;
            }
            ReplyInt32(msg, index);
            return;
        }
        ReplyNotUnderstood(msg, kErrBadScriptSyntax, UnsupportedText(msg->what, "Note", form));
        return;
    }
    // The suite's table tells a kind it does not take from a command it does not take.
    if ((form != int32_t(kIndexSpecifier) && form != int32_t(kReverseIndexSpecifier)) ||
        (msg->what != kGetProperty && msg->what != kSetProperty && msg->what != kDeleteProperty)) {
        ReplyNotUnderstood(msg, kErrBadScriptSyntax, UnsupportedText(msg->what, "Note", form));
        return;
    }
    status_t error = kOk;
    std::string why;
    const int32_t at = fNotes.Pick(specifier, form, &error, &why);
    if (at < 0) {
        ReplyNotUnderstood(msg, error, why);
        return;
    }
    if (msg->what == kGetProperty) {
        ReplyString(msg, fNotes.At(at));
        return;
    }
    if (msg->what == kDeleteProperty) {
        fNotes.Remove(at);
        Log("Note " + std::to_string(at) + " deleted");
        NotesChanged();
        ReplyDone(msg);
        return;
    }
    std::string text;
    if (msg->FindString(kDataField, &text) != kOk) {
        ReplyNotUnderstood(msg, kErrBadValue, "a note is set with a string \"data\"");
        return;
    }
    if (fNotes.Set(at, text) != kOk) {
        ReplyNotUnderstood(msg, kErrTooLarge,
                           "a note holds at most " + std::to_string(Notes::kMaxNoteLength) +
                               " bytes");
        return;
    }
    NotesChanged();
    ReplyDone(msg);
}

void DemoApp::AddNote(const std::string& text, int32_t* index)
{
    if (fNotes.Add(text, index) != kOk) {
        *index = -1;
        return;
    }
    Log("Note added: " + text);
    NotesChanged();
}

void DemoApp::Beep()
{
    SetBeeps(fBeeps < INT32_MAX ? fBeeps + 1 : fBeeps);
}

void DemoApp::SetBeeps(int32_t count)
{
    fBeeps = count;
    BeepsChanged();
}

void DemoApp::BeepsChanged()
{
    Message msg(kBeepsChanged);
    // Without waiting: a window too busy for this update shows the next one.
    (void)msg.AddInt32("count", fBeeps);
    (void)fMainWindow.SendMessage(msg, kNoWait);
}

void DemoApp::NotesChanged()
{
    Message msg(kNotesChanged);
    for (const std::string& note : fNotes.All())
        // As above: every update carries the whole list.
        (void)msg.AddString("note", note);
    (void)fNotesWindow.SendMessage(msg, kNoWait);
}

void DemoApp::Log(const std::string& line)
{
    Message msg(kLogLine);
    // As above: a window too busy for it loses the line.
    (void)msg.AddString("text", line);
    (void)fMainWindow.SendMessage(msg, kNoWait);
}

status_t DemoApp::GetSupportedSuites(Message* data)
{
    const status_t status = AddSuite(data, kDemoSuite, DemoSuiteInfo());
    if (status != kOk)
        return status;
    return Application::GetSupportedSuites(data);
}

}  // namespace demo
