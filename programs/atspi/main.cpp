// vantrel-atspi: makes every accessible application of this display (GTK, Qt, ...) a scriptable
// application of the platform. Without arguments it is the supervisor; the supervisor starts
// itself again as `vantrel-atspi --proxy BUSNAME` for each application (docs/atspi-bridge.md).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "atspi/BusAddress.h"
#include "atspi/Proxy.h"
#include "atspi/Supervisor.h"
#include "support/Version.h"

namespace {

constexpr const char* kUsage =
    "usage: vantrel-atspi [--help | --version]\n"
    "Makes every accessible application on this display's accessibility bus a scriptable\n"
    "application: each appears in the registry under its own name while it runs.\n"
    "Stops on SIGTERM or SIGINT; exits 1 when the accessibility bus goes away.\n";

std::string OwnExecutable()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "";
    path[n] = '\0';
    return path;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--proxy") == 0)
        return zyl::atspi::RunProxy(argv[2]);
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("vantrel-atspi %s\n", zyl::kVersion);
        return 0;
    }
    if (argc != 1) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string bus = zyl::atspi::FindAccessibilityBus();
    if (bus.empty()) {
        std::fprintf(stderr,
                     "vantrel-atspi: this display has no accessibility bus (AT_SPI_BUS_ADDRESS, "
                     "org.a11y.Bus and the AT_SPI_BUS property all say nothing)\n");
        return 1;
    }
    // The proxies and libatspi here find the same bus.
    ::setenv("AT_SPI_BUS_ADDRESS", bus.c_str(), 1);
    const std::string self = OwnExecutable();
    if (self.empty()) {
        std::fprintf(stderr, "vantrel-atspi: cannot find its own executable\n");
        return 1;
    }
    return zyl::atspi::Supervisor(self).Run();
}
