// atspi-outline: asks a bridged application for its whole outline in one request, as often as it
// takes to get it complete, and prints it in atspi-check's "tree" format, then on standard error
// how many requests that took and how long. For the bench and for trying the bridge by hand.
//
// Usage: atspi-outline NAME [ROUNDS]
//   NAME    the application's name in the registry
//   ROUNDS  the most requests to make (default 20)
// Exit status: 0 with a complete outline, 1 when none came, 2 on a usage error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "A11yDesktop.h"
#include "messaging/Codes.h"

int main(int argc, char** argv)
{
    using namespace zyl::atspitest;
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: atspi-outline NAME [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc == 3 ? std::atoi(argv[2]) : 20;
    const zyl::Messenger app(WaitForNamed(argv[1], std::chrono::seconds(5)));
    if (!app.IsValid()) {
        std::fprintf(stderr, "atspi-outline: no application named %s\n", argv[1]);
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= rounds; ++i) {
        zyl::Message outline;
        if (!AskOutline(app, &outline, {{"depth", 64}})) {
            std::fprintf(stderr, "atspi-outline: the outline was refused\n");
            return 1;
        }
        int incomplete = 0;
        const std::vector<std::string> lines = OutlineLines(outline, &incomplete);
        if (incomplete == 0 || i == rounds) {
            for (const std::string& line : lines)
                std::printf("%s\n", line.c_str());
            std::fprintf(
                stderr, "%zu nodes, %d incomplete, %d requests, %.1f ms\n", lines.size(),
                incomplete, i,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
            return incomplete == 0 ? 0 : 1;
        }
    }
    return 1;
}
