/*
 * Creates a private directory under /tmp and points XDG_RUNTIME_DIR at it for the object's
 * lifetime. The destructor puts the variable back and deletes the tree. The variable is
 * process-wide, so nested objects must end in reverse order.
 */
#include "testsupport/TempRuntimeDir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <sys/stat.h>

namespace zyl::test {

namespace {
constexpr const char* kRuntimeVar = "XDG_RUNTIME_DIR";
}

TempRuntimeDir::TempRuntimeDir()
{
    std::string pattern = "/tmp/zyl-rt-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, terminated buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        fError = std::string("mkdtemp: ") + std::strerror(errno);
        return;
    }
    // mkdtemp makes it 0700 already; say so explicitly in case the umask ever matters.
    if (chmod(buffer.data(), 0700) != 0) {
        fError = std::string("chmod: ") + std::strerror(errno);
        std::filesystem::remove(buffer.data());
        return;
    }
    if (const char* old = std::getenv(kRuntimeVar))
        fPrevious = old;
    fPath = buffer.data();
    setenv(kRuntimeVar, fPath.c_str(), 1);
}

TempRuntimeDir::~TempRuntimeDir()
{
    // An empty path means construction failed before the variable was changed, so there is nothing
    // to undo.
    if (fPath.empty())
        return;
    if (fPrevious)
        setenv(kRuntimeVar, fPrevious->c_str(), 1);
    else
        unsetenv(kRuntimeVar);
    // The error_code overload reports a failed removal without throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(fPath, ignored);
}

}  // namespace zyl::test
