// Small helpers about files and processes for tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zyl::test {

// The path of a program built by this tree ("vantrel-peer" gives <build>/bin/vantrel-peer).
std::string BinaryPath(const std::string& name);
// The source tree's root, for sample files such as tests/peer/scenarios/sample.scn.
std::string SourcePath(const std::string& relative);

// The whole file, or nullopt when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path);
// Writes (replaces) a file; false on failure.
bool WriteFile(const std::string& path, const std::string& contents);

// The lines of `text`, without their line ends; a last line without one counts too.
std::vector<std::string> SplitLines(const std::string& text);

// Open descriptors and threads of a process (0: this one), from /proc; -1 when unreadable.
int CountOpenFds(pid_t pid = 0);
int CountThreads(pid_t pid = 0);

}  // namespace zyl::test
