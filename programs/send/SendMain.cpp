// vantrel-send: sends one scripting message built like the Send window's and prints the same
// transcript, or prints the browser's outline (--tree). Standard output carries the transcript;
// standard error one line when something fails. Exit status 0: a reply came (or the outline was
// printed); 1: the send, the lookup or the output failed; 2: usage, or a row whose value does
// not parse (nothing is sent); 3: the outline was printed with places marked as incomplete.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "MessageBuilder.h"
#include "MessageJson.h"
#include "MessengerRequest.h"
#include "Output.h"
#include "SendArguments.h"
#include "Target.h"
#include "TerminalMessage.h"
#include "TerminalText.h"
#include "Transcript.h"
#include "Tree.h"
#include "TreeWalk.h"
#include "messaging/AppRegistry.h"
#include "messaging/Codes.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"
#include "support/Version.h"

namespace zyl::vantrel {

namespace {

constexpr int kExitReplied = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// The outline was printed, but something in it could not be read or was left out by a bound;
// each such place is marked.
constexpr int kExitIncomplete = 3;

void Complain(const std::string& text)
{
    std::fprintf(stderr, "vantrel-send: %s\n", text.c_str());
}

// Ends with the output's failure when a write has failed, else with `status`.
int Finish(const Output& out, int status)
{
    if (out.Failed()) {
        Complain(out.FailureText());
        return kExitFailed;
    }
    return status;
}

// Standard input and standard error, when closed, are opened on /dev/null, so that no socket
// of this program takes their numbers and receives text meant for them.
void ReserveStandardDescriptors()
{
    for (int fd : {STDIN_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int opened = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            // The lowest free number is the closed one; anything else is closed again.
            if (opened != -1 && opened != fd)
                ::close(opened);
        }
    }
}

std::string TargetText(const SendArguments& args)
{
    return args.appName.empty() ? "process " + std::to_string(args.pid)
                                : "\"" + args.appName + "\"";
}

// The messenger of the application that TARGET names; false after the failure is reported.
bool ResolveTarget(const SendArguments& args, zyl::Messenger* target)
{
    if (args.appName.empty()) {
        *target = zyl::Messenger(args.pid);
        return true;
    }
    AppLookup lookup = FindApplication(args.appName, args.timeoutUs);
    if (lookup.status != zyl::kOk) {
        Complain(lookup.failure);
        return false;
    }
    *target = lookup.app;
    return true;
}

// A bad row's line ("can't build msg: ...") on standard error: nothing is sent.
int RefuseBadRow(const std::string& line)
{
    std::fputs(line.c_str(), stderr);
    return kExitUsage;
}

void ShowSent(const SendArguments& args, Output* out, const zyl::Message& sent)
{
    if (!args.json)
        out->Write(SentPart(sent));
}

void ShowReply(const SendArguments& args, Output* out, const zyl::Message& sent,
               const zyl::Message* reply)
{
    if (args.json) {
        out->Write(JsonText(ExchangeToJson(sent, reply), out->IsTerminal()));
    } else if (reply != nullptr) {
        // On a terminal the peer's texts are shown with their line breaks escaped too.
        const zyl::Message shown = out->IsTerminal() ? EscapeMessageForTerminal(*reply) : *reply;
        // --raw shows the platform's own text of the reply inside the same frame.
        out->Write(args.raw ? "Reply received: \n" + shown.ToString() + "\n\n" : ReplyPart(shown));
    }
}

int SendOne(const SendArguments& args, Output* out)
{
    // Built first, as the Send window does. A row whose value does not parse would leave the
    // rows below it alone in the message, aimed at another object: nothing is sent then, not
    // even a name request.
    std::string badRow;
    zyl::Message message;
    if (BuildScriptingMessage(&message, args.command, args.rows, &badRow) != zyl::kOk)
        return RefuseBadRow(badRow);
    zyl::Message atRequest;
    if (!args.at.empty()) {
        atRequest = MessengerRequest(args.at, &badRow);
        if (!badRow.empty())
            return RefuseBadRow(badRow);
    }
    for (const DataValue& value : args.data) {
        // The values were checked to be of one type, so the field takes every one of them.
        const zyl::status_t added = AddDataValue(&message, zyl::kDataField, value);
        if (added != zyl::kOk) {
            Complain("cannot add --data " + FormatDataValue(value) + ": " + zyl::StatusText(added));
            return kExitFailed;
        }
    }

    zyl::Messenger target;
    if (!ResolveTarget(args, &target))
        return kExitFailed;
    std::string targetText = TargetText(args);

    if (!args.at.empty()) {
        // The exchange of an entry's Send window: first the messenger of the object, then the
        // message through it.
        const zyl::Message& request = atRequest;
        zyl::Message reply;
        const zyl::status_t status =
            target.SendMessage(request, &reply, args.timeoutUs, args.timeoutUs);
        if (status != zyl::kOk) {
            Complain("asking " + targetText +
                     " for the messenger of the --at rows failed: " + zyl::StatusText(status));
            return Finish(*out, kExitFailed);
        }
        zyl::Messenger object;
        if (!MessengerFromReply(reply, &object)) {
            // Rows that name nothing: the answer is shown like any reply.
            ShowSent(args, out, request);
            ShowReply(args, out, request, &reply);
            return Finish(*out, kExitReplied);
        }
        target = object;
        targetText += " (the object of the --at rows)";
    }

    ShowSent(args, out, message);
    if (out->Failed())
        return Finish(*out, kExitFailed);
    zyl::Message reply;
    const zyl::status_t status =
        target.SendMessage(message, &reply, args.timeoutUs, args.timeoutUs);
    if (status != zyl::kOk) {
        if (args.json)
            ShowReply(args, out, message, nullptr);
        Complain("sending to " + targetText + " failed: " + zyl::StatusText(status));
        return Finish(*out, kExitFailed);
    }
    ShowReply(args, out, message, &reply);
    return Finish(*out, kExitReplied);
}

int PrintTree(const SendArguments& args, Output* out)
{
    std::vector<pid_t> pids;
    if (args.hasTarget) {
        zyl::Messenger target;
        if (!ResolveTarget(args, &target))
            return kExitFailed;
        pids.push_back(target.Team());
    } else {
        zyl::AppRegistry registry;
        const zyl::status_t status = registry.GetAppList(&pids);
        if (status != zyl::kOk) {
            Complain("cannot list the running applications in " + registry.Directory() + ": " +
                     zyl::StatusText(status));
            return kExitFailed;
        }
    }

    int exitStatus = kExitReplied;
    std::vector<AppTree> apps;
    for (AppWalk& walk : WalkApplications(pids, args.timeoutUs)) {
        const std::string process = "process " + std::to_string(walk.tree.pid);
        if (!walk.named) {
            Complain(process + " did not tell its name: " + zyl::StatusText(walk.failure));
            // Only the application asked for by name has been seen to answer; one asked for
            // by process id may not exist at all. One that is running but does not answer
            // leaves the outline short.
            if (args.hasTarget)
                exitStatus = kExitFailed;
            else if (walk.failure == zyl::kErrTimedOut && exitStatus == kExitReplied)
                exitStatus = kExitIncomplete;
            continue;
        }
        if (!walk.tree.firstMark.empty()) {
            // A refusal's mark quotes the peer, whose line breaks stay within the line on a
            // terminal here too.
            const bool terminal = ::isatty(STDERR_FILENO) == 1;
            Complain("the outline of " + process + " is marked: " +
                     (terminal ? EscapeLineForTerminal(walk.tree.firstMark) : walk.tree.firstMark));
            if (exitStatus == kExitReplied)
                exitStatus = kExitIncomplete;
        }
        apps.push_back(std::move(walk.tree));
    }
    out->Write(args.json ? JsonText(TreeJson(apps), out->IsTerminal())
                         : TreeText(apps, out->IsTerminal() ? TreeTextFor::kTerminal
                                                            : TreeTextFor::kFile));
    return Finish(*out, exitStatus);
}

}  // namespace

}  // namespace zyl::vantrel

int main(int argc, char** argv)
{
    using namespace zyl::vantrel;

    ReserveStandardDescriptors();
    // A reader that has gone makes a write fail with EPIPE, reported like any failed write,
    // instead of ending the program silently.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> argList(argv + 1, argv + argc);
    SendArguments args;
    std::string error;
    if (ParseSendArguments(argList, &args, &error) != zyl::kOk) {
        std::fprintf(stderr, "vantrel-send: %s\n%s", error.c_str(), SendUsage());
        return kExitUsage;
    }
    // Checked before any socket is made, which could otherwise take the free number 1 and
    // receive the transcript.
    if (::fcntl(STDOUT_FILENO, F_GETFD) == -1) {
        Complain("standard output is closed");
        return kExitFailed;
    }
    Output out(stdout, ::isatty(STDOUT_FILENO) == 1);
    if (args.help) {
        out.Write(SendUsage());
        return Finish(out, kExitReplied);
    }
    if (args.version) {
        out.Write(std::string("vantrel-send ") + zyl::kVersion + "\n");
        return Finish(out, kExitReplied);
    }
    return args.tree ? PrintTree(args, &out) : SendOne(args, &out);
}
