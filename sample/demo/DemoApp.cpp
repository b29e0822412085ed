/*
 * Keeps a list of notes and a beep counter and shows them in two windows, which it reaches through
 * messengers. Changes come in two ways: plain messages, for which this code sends no reply, and
 * scripting requests on the suite's properties, which are answered with a result, a done reply or
 * a reason for refusal. Both ways share the functions that add notes and set the counter. State is
 * changed first and then posted to the windows without waiting, so the application's own copy is
 * the one that counts.
 */
#include "DemoApp.h"

#include <cstdint>
#include <utility>

#include "DemoProtocol.h"
#include "DemoWindows.h"
#include "messaging/Message.h"
#include "messaging/ScriptSuite.h"

namespace zyl::demo {

namespace {

// Updates for the windows are posted without waiting: a window that is busy or gone misses one.
constexpr int64_t kNoWait = 0;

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
    // If the application object could not be set up, no windows are made and no notes are added.
    if (InitCheck() != kOk)
        return;
    int32_t index = 0;
    // The notes go straight into the list, since AddNote would log and post to windows that do not
    // exist yet. They must be in place before NotesWindow is built from fNotes.All().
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
    Handler* next = nullptr;
    // The suite is asked first, and what it does not take goes to the base class. The request for
    // the supported suites skips it here, as it does in MessageReceived.
    if (msg->what != kGetSupportedSuites &&
        Suite().Resolve(*this, msg, index, specifier, what, property, &next))
        return next;  // answered, or refused with a reason, in MessageReceived
    return Application::ResolveSpecifier(msg, index, specifier, what, property);
}

void DemoApp::MessageReceived(Message* msg)
{
    int32_t index = 0;
    int32_t form = 0;
    const char* property = nullptr;
    // A message without a specifier, or with a property the suite does not know, goes on to the
    // switch below and may end in the base class.
    if (msg->what != kGetSupportedSuites &&
        msg->GetCurrentSpecifier(&index, nullptr, &form, &property) == kOk &&
        Suite().Knows(property)) {
        // A property of the demo suite is answered here or refused, whatever the message's
        // code: a request is never taken for one of the windows' own messages below.
        if (!Suite().Answer(*this, msg))
            ReplyNotUnderstood(msg, kErrBadScriptSyntax,
                               UnsupportedText(msg->what, property, form));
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
        // A note that cannot be added is dropped here without a log line; only CreateNote looks at
        // the index.
        AddNote(text, &added);
        return;
    }
    case kDeleteNote: {
        int32_t at = -1;
        // The index may come from a list that lags behind, because updates are posted without
        // waiting. So the status of Remove decides whether anything is logged and posted.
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

const ScriptSuite<DemoApp>& DemoApp::Suite()
{
    // Built once, on the first call, and shared from then on; the handlers capture nothing and get
    // the application as an argument. "Note" has three entries so that counting, creating and
    // picking a note have their own usage texts and types.
    static const ScriptSuite<DemoApp> suite(
        kDemoSuite,
        {
            {.name = "Note",
             .usage = "Returns the number of notes.",
             .types = {kInt32Type},
             .otherKinds = OtherKinds::kResolve,
             .count = [](DemoApp& app,
                         ScriptArg r) { ReplyScriptResult(r.msg, app.fNotes.Count()); }},
            {.name = "Note",
             .usage = "Appends a note with the text in \"data\" (or an empty one); returns its "
                      "index.",
             .types = {kInt32Type},
             .create = [](DemoApp& app, ScriptArg r) { app.CreateNote(r.msg); }},
            {.name = "Note",
             .kinds = {kIndexSpecifier, kReverseIndexSpecifier},
             .usage = "Gets, sets (text in \"data\") or deletes one note.",
             .types = {kStringType},
             .get =
                 [](DemoApp& app, ScriptArg r) {
                     // On a negative index PickNote has already replied, so the handler must do
                     // nothing more or the request would be answered twice.
                     if (const int32_t at = app.PickNote(r); at >= 0)
                         ReplyScriptResult(r.msg, app.fNotes.At(at));
                 },
             .set =
                 [](DemoApp& app, ScriptArg r) {
                     if (const int32_t at = app.PickNote(r); at >= 0)
                         app.SetNote(r.msg, at);
                 },
             .remove =
                 [](DemoApp& app, ScriptArg r) {
                     if (const int32_t at = app.PickNote(r); at >= 0)
                         app.DeleteNote(r.msg, at);
                 }},
            {.name = "Beep",
             .usage = "Bumps the beep counter shown in the main window; returns the new count.",
             .types = {kInt32Type},
             .otherKinds = OtherKinds::kResolve,
             .execute =
                 [](DemoApp& app, ScriptArg r) {
                     // The counter changes before the reply is made, so a count of 4 is answered
                     // with 5.
                     app.Beep();
                     ReplyScriptResult(r.msg, app.fBeeps);
                 }},
            {.name = "Beeps",
             .usage = "The beep counter; set it with an int32 \"data\" of 0 or more.",
             .types = {kInt32Type},
             .otherKinds = OtherKinds::kResolve,
             .get = [](DemoApp& app, ScriptArg r) { ReplyScriptResult(r.msg, app.fBeeps); },
             .set = [](DemoApp& app, ScriptArg r) { app.SetBeepsFrom(r.msg); }},
        });
    return suite;
}

int32_t DemoApp::PickNote(const ScriptRequest& request)
{
    status_t error = kOk;
    std::string why;
    const int32_t at = fNotes.Pick(*request.specifier, request.kind, &error, &why);
    if (at < 0)
        ReplyNotUnderstood(request.msg, error, why);
    return at;
}

void DemoApp::CreateNote(Message* msg)
{
    std::string text;
    // A missing field and one of the wrong type differ: the first makes an empty note, the second
    // is refused.
    if (msg->HasField(kDataField) && msg->FindString(kDataField, &text) != kOk) {
        ReplyNotUnderstood(msg, kErrBadType, "a new note's \"data\" must be a string");
        return;
    }
    int32_t index = -1;
    AddNote(text, &index);
    // AddNote reports failure only as -1, without the cause, so the refusal names both limits.
    if (index < 0) {
        ReplyNotUnderstood(msg, kErrTooLarge,
                           "the demo holds at most " + std::to_string(Notes::kMaxNotes) +
                               " notes of at most " + std::to_string(Notes::kMaxNoteLength) +
                               " bytes");
        return;
    }
    ReplyScriptResult(msg, index);
}

void DemoApp::SetNote(Message* msg, int32_t at)
{
    std::string text;
    // Unlike for a new note, the text is required: a missing field is refused just like a wrong
    // type.
    if (msg->FindString(kDataField, &text) != kOk) {
        ReplyNotUnderstood(msg, kErrBadValue, "a note is set with a string \"data\"");
        return;
    }
    // PickNote has checked the index, so a failure here is put down to the length.
    if (fNotes.Set(at, text) != kOk) {
        ReplyNotUnderstood(msg, kErrTooLarge,
                           "a note holds at most " + std::to_string(Notes::kMaxNoteLength) +
                               " bytes");
        return;
    }
    NotesChanged();
    ReplyDone(msg);
}

void DemoApp::DeleteNote(Message* msg, int32_t at)
{
    // PickNote has checked the index.
    (void)fNotes.Remove(at);
    Log("Note " + std::to_string(at) + " deleted");
    NotesChanged();
    ReplyDone(msg);
}

void DemoApp::SetBeepsFrom(Message* msg)
{
    int32_t count = 0;
    // Negative counts have to stop here, because SetBeeps stores what it is given unchecked.
    if (msg->FindInt32(kDataField, &count) != kOk || count < 0) {
        ReplyNotUnderstood(msg, kErrBadValue,
                           "\"Beeps\" is set with an int32 \"data\" of 0 or more");
        return;
    }
    SetBeeps(count);
    ReplyDone(msg);
}

void DemoApp::AddNote(const std::string& text, int32_t* index)
{
    // The index pointer must not be null: the failure path writes through it.
    if (fNotes.Add(text, index) != kOk) {
        *index = -1;
        return;
    }
    Log("Note added: " + text);
    NotesChanged();
}

void DemoApp::Beep()
{
    // At INT32_MAX the counter stays where it is, because signed overflow is undefined; 2147483646
    // still becomes 2147483647. The update is posted either way.
    SetBeeps(fBeeps < INT32_MAX ? fBeeps + 1 : fBeeps);
}

void DemoApp::SetBeeps(int32_t count)
{
    // Beep, the reset message and the scripted set all come through here, so a new count is
    // followed by its update.
    fBeeps = count;
    BeepsChanged();
}

void DemoApp::BeepsChanged()
{
    // The message carries the count itself, not a step, so a missed update leaves no lasting
    // error.
    Message msg(kBeepsChanged);
    // Without waiting: a window too busy for this update shows the next one.
    (void)msg.AddInt32("count", fBeeps);
    (void)fMainWindow.SendMessage(msg, kNoWait);
}

void DemoApp::NotesChanged()
{
    Message msg(kNotesChanged);
    // Each note is added as one more value of the same field, in list order; an empty list gives a
    // message without that field.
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
    // The demo's suite goes in before the base class adds its own; if that fails, the base class
    // is not asked.
    const status_t status = Suite().AddTo(data);
    if (status != kOk)
        return status;
    return Application::GetSupportedSuites(data);
}

}  // namespace zyl::demo
