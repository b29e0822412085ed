// "Copy as command": the exact vantrel-send line that repeats a request, for a terminal.
//
// Threading: any thread; free of shared state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

#include "DataValue.h"
#include "MessageBuilder.h"

namespace zyl::vantrel {

// A word for a POSIX shell: as it is when it holds only characters that mean nothing to a
// shell, else in single quotes (a quote inside as '\'').
std::string ShellQuote(const std::string& word);

// The words of vantrel-send for the row as ParseRow reads it back: "Title",
// "Window:index:0", "View:name:Main Window" (the value unchanged).
std::string RowWord(const SpecifierRow& row);
// The command as vantrel-send's ParseCommand reads it back: "get", ..., or "'ABCD'".
std::string CommandWord(uint32_t command);

// The whole line: "vantrel-send [--json] [--data TYPE:VALUE]... [--at ROW]... PID COMMAND
// ROW...", each word quoted for the shell, with "--" before the positional words when one
// begins with "-". The `at` rows aim the request at the messenger they resolve to, as
// vantrel-send's --at does: it asks for that object's "Messenger" first and sends the
// request through it.
std::string SendCommandLine(pid_t pid, uint32_t command, const std::vector<SpecifierRow>& rows,
                            const std::vector<DataValue>& data, bool json,
                            const std::vector<SpecifierRow>& at = {});

}  // namespace zyl::vantrel
