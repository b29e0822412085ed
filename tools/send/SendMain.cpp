// vantrel-send: sends one scripting message built like the Send window's and prints the same
// transcript. Standard output carries the transcript (and a bad row's line); standard error
// one line when the send fails. Exit status 0: a reply came; 1: the send failed; 2: usage.
#include <cstdio>
#include <string>
#include <vector>

#include "SendArguments.h"
#include "MessageBuilder.h"
#include "Transcript.h"
#include "messaging/AppRegistry.h"
#include "messaging/Codes.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"

namespace {

constexpr int kExitReplied = 0;
constexpr int kExitSendFailed = 1;
constexpr int kExitUsage = 2;

void Print(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// The first running application, in registry order, whose "Name" is `name`: the same walk
// by name as the browser's. Applications that do not answer in time are passed over.
bool FindApplication(const std::string& name, int64_t timeoutUs, zyl::Messenger* out)
{
    std::vector<pid_t> pids;
    if (zyl::AppRegistry().GetAppList(&pids) != zyl::kOk)
        return false;
    zyl::Message request(zyl::kGetProperty);
    request.AddSpecifier("Name");
    for (pid_t pid : pids) {
        zyl::Messenger app(pid);
        zyl::Message reply;
        if (app.SendMessage(request, &reply, timeoutUs, timeoutUs) != zyl::kOk)
            continue;
        const char* found = nullptr;
        if (reply.FindString(zyl::kResultField, 0, &found) != zyl::kOk)
            continue;
        if (name == found) {
            *out = app;
            return true;
        }
    }
    return false;
}

std::string TargetText(const SendArguments& args)
{
    return args.appName.empty() ? "process " + std::to_string(args.pid) : "\"" + args.appName + "\"";
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> argList(argv + 1, argv + argc);
    SendArguments args;
    std::string error;
    if (ParseSendArguments(argList, &args, &error) != zyl::kOk) {
        std::fprintf(stderr, "vantrel-send: %s\n%s", error.c_str(), SendUsage());
        return kExitUsage;
    }
    if (args.help) {
        Print(SendUsage());
        return kExitReplied;
    }

    // Built first, as the Send window does: a bad row prints its line and ends the rows.
    zyl::Message message;
    BuildScriptingMessage(&message, args.command, args.rows);
    std::fflush(stdout);

    zyl::Messenger target;
    if (!args.appName.empty()) {
        if (!FindApplication(args.appName, args.timeoutUs, &target)) {
            std::fprintf(stderr, "vantrel-send: no such application: \"%s\"\n", args.appName.c_str());
            return kExitSendFailed;
        }
    } else {
        target = zyl::Messenger(args.pid);
    }

    Print(SentPart(message));
    zyl::Message reply;
    zyl::status_t status = target.SendMessage(message, &reply, args.timeoutUs, args.timeoutUs);
    if (status != zyl::kOk) {
        std::fprintf(stderr, "vantrel-send: sending to %s failed: %s\n", TargetText(args).c_str(),
                     zyl::StatusText(status));
        return kExitSendFailed;
    }
    // --raw shows the platform's own text of the reply inside the same frame.
    Print(args.raw ? "Reply received: \n" + reply.ToString() + "\n\n" : ReplyPart(reply));
    return kExitReplied;
}
