// vantrel-inspect: the Inspector, a platform application of its own.

#include <cstdio>
#include <string>
#include <vector>

#include "InspectArguments.h"
#include "InspectorWindow.h"
#include "RequestTimeout.h"
#include "Target.h"
#include "messaging/Application.h"
#include "support/Version.h"

namespace zyl::vantrel {

namespace {

// The Inspector's application signature.
constexpr const char* kInspectSignature = "application/x-vnd.Zyl-Tarn.Inspector";

}  // namespace

}  // namespace zyl::vantrel

int main(int argc, char** argv)
{
    using namespace zyl::vantrel;

    std::vector<std::string> args(argv + 1, argv + argc);
    InspectArguments parsed;
    std::string error;
    if (ParseInspectArguments(args, &parsed, &error) != zyl::kOk) {
        std::fprintf(stderr, "vantrel-inspect: %s\n%s", error.c_str(), InspectUsage());
        return 2;
    }
    if (parsed.help) {
        std::fputs(InspectUsage(), stdout);
        return 0;
    }
    if (parsed.version) {
        std::printf("vantrel-inspect %s\n", zyl::kVersion);
        return 0;
    }
    if (!parsed.appName.empty()) {
        // Before this process registers, so that it cannot find itself.
        const AppLookup found = FindApplication(parsed.appName, kRequestTimeoutUs);
        if (found.status != zyl::kOk) {
            std::fprintf(stderr, "vantrel-inspect: %s\n", found.failure.c_str());
            return 1;
        }
        parsed.start.pid = found.app.Team();
    }
    {
        zyl::Application app(kInspectSignature);
        if (app.InitCheck() != zyl::kOk) {
            std::fprintf(stderr, "vantrel-inspect: cannot register as an application: %s\n",
                         zyl::StatusText(app.InitCheck()));
            return 1;
        }
        auto* window = new InspectorWindow(parsed.start);
        window->Show();
        (void)app.Run();
    }
    // The loop ends when the window closes; that is a normal end whatever Run said.
    return 0;
}
