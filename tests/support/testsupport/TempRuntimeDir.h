// A fresh private runtime directory for one test. Construction creates a directory of mode
// 0700 under /tmp and points XDG_RUNTIME_DIR of this process at it, so that the platform's
// registry and sockets (and every child started afterwards, which inherits the environment)
// live there and nowhere else; destruction restores the previous value and removes the tree.
//
// Threading: setenv is not thread-safe; create and destroy it while no other thread of the
// test reads the environment (at the start and end of a test).
#pragma once

#include <optional>
#include <string>

namespace zyl::test {

class TempRuntimeDir {
public:
    TempRuntimeDir();
    ~TempRuntimeDir();
    TempRuntimeDir(const TempRuntimeDir&) = delete;
    TempRuntimeDir& operator=(const TempRuntimeDir&) = delete;

    // False when the directory could not be made (the reason is in Error()).
    bool Ok() const { return !fPath.empty(); }
    const std::string& Error() const { return fError; }

    // The directory itself (the value of XDG_RUNTIME_DIR).
    const std::string& Path() const { return fPath; }
    // A path inside it.
    std::string File(const std::string& name) const { return fPath + "/" + name; }
    // The platform's per-user directory inside it ($XDG_RUNTIME_DIR/zyl).
    std::string PlatformDir() const { return fPath + "/zyl"; }

private:
    std::string fPath;
    std::string fError;
    std::optional<std::string> fPrevious;
};

}  // namespace zyl::test
