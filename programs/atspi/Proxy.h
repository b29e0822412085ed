// A proxy: the process that stands for one accessible application (by its bus name) in the
// platform's registry until the application leaves the bus, the bus goes away, or it is told to
// stop (SIGTERM, SIGINT). Started by the supervisor; ends with it.
#pragma once

#include <string>

namespace zyl::atspi {

// Runs the proxy for the application with the unique bus name `busName`. Returns the process's
// exit status: 0 when told to stop, 1 when the application could not be reached, the registry
// refused it, or the accessibility bus went away.
int RunProxy(const std::string& busName);

}  // namespace zyl::atspi
