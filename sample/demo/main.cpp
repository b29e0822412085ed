// vantrel-demo: a sample scriptable application with two windows and a suite of its own
// (docs/demo.md). It runs on the screen, or without one when ZYL_DISPLAY=headless.
#include <cstdio>
#include <cstring>

#include "DemoApp.h"
#include "support/Version.h"

namespace {

constexpr int kUsageError = 2;

void Usage(FILE* to)
{
    std::fprintf(to, "usage: vantrel-demo [--version | --help]\n");
}

}  // namespace

int main(int argc, char** argv)
{
    // No arguments but --version or --help, alone.
    if (argc > 1) {
        const bool version = std::strcmp(argv[1], "--version") == 0;
        const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        if (argc == 2 && version) {
            std::printf("vantrel-demo %s\n", zyl::kVersion);
            return 0;
        }
        if (argc == 2 && help) {
            Usage(stdout);
            return 0;
        }
        std::fprintf(stderr, "vantrel-demo: unexpected argument %s\n",
                     version || help ? argv[2] : argv[1]);
        Usage(stderr);
        return kUsageError;
    }

    zyl::demo::DemoApp app;
    if (app.InitCheck() != zyl::kOk) {
        std::fprintf(stderr, "vantrel-demo: cannot start: %s\n", zyl::StatusText(app.InitCheck()));
        return 1;
    }
    (void)app.Run();  // it only refuses a loop that already runs
    return 0;
}
