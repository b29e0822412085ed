/*
 * Writes text to the stream, escaped first for a terminal, and keeps the first error so that later
 * writes stop at once.
 */
#include "Output.h"

#include <cerrno>
#include <cstring>

#include "TerminalText.h"

namespace zyl::vantrel {

bool Output::Write(std::string_view text)
{
    if (fError != 0)
        return false;
    const std::string escaped = fTerminal ? EscapeForTerminal(text) : std::string();
    const std::string_view bytes = fTerminal ? std::string_view(escaped) : text;
    // Cleared first, so that a value left by an earlier call is not reported as the reason for
    // this failure.
    errno = 0;
    const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), fStream);
    if (written != bytes.size() || std::fflush(fStream) != 0) {
        // A stream error without errno is still an error.
        fError = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

std::string Output::FailureText() const
{
    return std::string("cannot write to standard output: ") + std::strerror(fError);
}

}  // namespace zyl::vantrel
