// vantrel-send's standard output: every write is checked, so that a full disk, a closed pipe
// or a closed descriptor ends the program with a message instead of a silent loss; and on a
// terminal the text goes through EscapeForTerminal, while into a pipe or a file it stays byte
// for byte what the Send window shows. One thread.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace zyl::vantrel {

class Output {
public:
    // `stream` is written to; `terminal` says whether it is a terminal.
    Output(std::FILE* stream, bool terminal) : fStream(stream), fTerminal(terminal) {}

    bool IsTerminal() const { return fTerminal; }

    // Writes `text` (escaped on a terminal) and flushes it, so that what was shown stays shown
    // whatever happens next. False once any write has failed; later writes are not tried.
    bool Write(std::string_view text);

    bool Failed() const { return fError != 0; }
    // The failure as a line for standard error: "cannot write to standard output: REASON".
    std::string FailureText() const;

private:
    std::FILE* fStream;
    bool fTerminal;
    int fError = 0;  // errno of the first failed write
};

}  // namespace zyl::vantrel
