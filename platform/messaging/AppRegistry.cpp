#include "messaging/AppRegistry.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "messaging/Socket.h"

namespace zyl {

namespace {

// The registry's folder inside the runtime directory: one file per application.
constexpr const char* kAppsDir = "apps";
// The counter file, locked with flock while a sequence number is taken.
constexpr const char* kSequenceFile = "apps.seq";
// Entry names are the sequence number with this many digits, so that name order is
// registration order.
constexpr int kSequenceDigits = 20;
// Names tried for one entry when the next ones are taken: they are taken only by entries
// written outside the counter's lock, a handful at worst.
constexpr int kMaxNameAttempts = 64;
// An entry file is one short line; anything longer is not ours.
constexpr size_t kMaxEntrySize = 4096;
// /proc/PID/stat is one line of a few hundred bytes; anything longer is not what we parse.
constexpr size_t kMaxProcStatSize = 4096;

// What a read of a small file found.
enum class FileKind {
    kRead,     // a regular file, read whole
    kMissing,  // nothing there (or it could not be read)
    kForeign,  // not a regular file (a FIFO, device, directory, socket or link) or not ours
};

// Reads a regular file of at most `limit` bytes, named `name` relative to the directory
// `dirFd` (or AT_FDCWD). Opened without waiting (a FIFO planted in its place must not hang
// the reader) and checked before any read: anything but a regular file is not read at all,
// and with `ownOnly` neither is a file of another user. `knownRegular` says the directory's
// listing already called the name a regular file, so that no device is opened by mistake
// without asking again; without it, and with `ownOnly`, the name is looked at first.
FileKind ReadSmallFileAt(int dirFd, const char* name, std::string* out, size_t limit, bool ownOnly,
                         bool knownRegular = false)
{
    out->clear();
    struct stat st;
    // A device is not even opened: opening one can have effects of its own.
    if (ownOnly && !knownRegular && ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(st.st_mode))
        return FileKind::kForeign;
    net::UniqueFd fd(
        ::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!fd.Valid())
        return errno == ELOOP ? FileKind::kForeign : FileKind::kMissing;
    if (::fstat(fd.Get(), &st) < 0)
        return FileKind::kMissing;
    if (!S_ISREG(st.st_mode) || (ownOnly && st.st_uid != ::geteuid()))
        return FileKind::kForeign;
    // One read takes the whole file in the common case: room for one byte past the limit
    // tells an oversized file apart, and a read that ends where the file's size says (or,
    // for a file of the kernel's that reports no size, at a line's end) needs no second read
    // to see the end.
    out->resize(limit + 1);
    size_t got = 0;
    for (;;) {
        const ssize_t n = ::read(fd.Get(), out->data() + got, out->size() - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            out->clear();
            return FileKind::kMissing;
        }
        got += size_t(n);
        if (got > limit) {
            out->clear();
            return FileKind::kMissing;
        }
        const bool sizedEnd = st.st_size > 0 && got == size_t(st.st_size);
        const bool lineEnd = st.st_size == 0 && got > 0 && (*out)[got - 1] == '\n';
        if (n == 0 || sizedEnd || lineEnd) {
            out->resize(got);
            return FileKind::kRead;
        }
    }
}

FileKind ReadSmallFile(const std::string& path, std::string* out, size_t limit, bool ownOnly)
{
    return ReadSmallFileAt(AT_FDCWD, path.c_str(), out, limit, ownOnly);
}

bool WriteAllFd(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// "<pid> <start time> <signature>\n"
bool ParseEntry(const std::string& text, AppInfo* info)
{
    long long pid = 0;
    unsigned long long start = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "%lld %llu %n", &pid, &start, &used) != 2 || pid <= 0 ||
        start == 0)
        return false;
    std::string sig = text.substr(size_t(used));
    while (!sig.empty() && (sig.back() == '\n' || sig.back() == '\r'))
        sig.pop_back();
    info->pid = pid_t(pid);
    info->startTime = start;
    info->signature = std::move(sig);
    return true;
}

struct EntryFile {
    std::string name;
    AppInfo info;
};

// Whether a directory entry's name is that of a registry entry.
bool IsEntryName(const std::string& name)
{
    return name.size() == size_t(kSequenceDigits) &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A listed entry's name and whether the listing called it a regular file.
struct EntryName {
    std::string name;
    bool regular = false;
};

// The names of every entry in the directory open at `dirFd`, in registration order. The
// descriptor stays the caller's.
status_t ListEntryNamesAt(int dirFd, std::vector<EntryName>* names)
{
    names->clear();
    const int listFd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (listFd < 0)
        return kErrIo;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return kErrIo;
    }
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (IsEntryName(name))
            names->push_back({std::move(name), e->d_type == DT_REG});
    }
    ::closedir(dir);
    std::sort(names->begin(), names->end(),
              [](const EntryName& a, const EntryName& b) { return a.name < b.name; });
    return kOk;
}

// The registry's folder, opened as a directory that is no symbolic link; kOk with no
// descriptor when there is none yet.
status_t OpenAppsDir(const std::string& appsDir, net::UniqueFd* out)
{
    const int fd = ::open(appsDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return kOk;
        // A symbolic link or something else in the folder's place.
        return errno == ELOOP || errno == ENOTDIR ? kErrNotAllowed : kErrIo;
    }
    out->Reset(fd);
    return kOk;
}

// The names of every entry in `appsDir`, in registration order.
status_t ListEntryNames(const std::string& appsDir, std::vector<std::string>* names)
{
    names->clear();
    net::UniqueFd dirFd;
    status_t status = OpenAppsDir(appsDir, &dirFd);
    if (status != kOk || !dirFd.Valid())
        return status;
    std::vector<EntryName> listed;
    status = ListEntryNamesAt(dirFd.Get(), &listed);
    for (EntryName& entry : listed)
        names->push_back(std::move(entry.name));
    return status;
}

// Removes what stands under an entry's name and is no entry: a FIFO, device, socket or link
// (unlinked) or an empty directory. A directory with something in it is left alone.
void RemoveNonEntry(int dirFd, const char* name)
{
    if (::unlinkat(dirFd, name, 0) < 0 && (errno == EISDIR || errno == EPERM))
        ::unlinkat(dirFd, name, AT_REMOVEDIR);
}

// Every well-formed entry file in the directory open at `dirFd`, in registration order.
status_t ReadEntriesAt(int dirFd, std::vector<EntryFile>* out)
{
    out->clear();
    std::vector<EntryName> names;
    const status_t status = ListEntryNamesAt(dirFd, &names);
    if (status != kOk)
        return status;
    out->reserve(names.size());
    std::string text;
    for (EntryName& name : names) {
        EntryFile entry;
        const FileKind kind = ReadSmallFileAt(dirFd, name.name.c_str(), &text, kMaxEntrySize,
                                              /*ownOnly=*/true, name.regular);
        if (kind != FileKind::kRead || !ParseEntry(text, &entry.info))
            continue;
        entry.name = std::move(name.name);
        out->push_back(std::move(entry));
    }
    return kOk;
}

}  // namespace

std::string internal::SocketPathFor(const std::string& runtimeDir, pid_t pid, uint64_t startTime)
{
    return runtimeDir + "/" + std::to_string(pid) + "-" + std::to_string(startTime) + ".sock";
}

std::string RuntimeDirectory()
{
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg)
        return std::string(xdg) + "/zyl";
    return "/tmp/zyl-" + std::to_string(::getuid());
}

namespace {

// A directory that only this user can enter: ours, a real directory (no symlink), no access
// for group or others.
status_t CheckPrivateDirectory(const std::string& dir)
{
    struct stat st;
    if (::lstat(dir.c_str(), &st) < 0)
        return errno == ENOENT ? kErrNameNotFound : kErrIo;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return kErrNotAllowed;
    return kOk;
}

// The same test for a directory already open.
status_t CheckPrivateFd(int dirFd)
{
    struct stat st;
    if (::fstat(dirFd, &st) < 0)
        return kErrIo;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return kErrNotAllowed;
    return kOk;
}

status_t MakePrivateDirectory(const std::string& dir)
{
    if (::mkdir(dir.c_str(), 0700) < 0 && errno != EEXIST)
        return errno == EACCES ? kErrNotAllowed : kErrIo;
    return CheckPrivateDirectory(dir);
}

}  // namespace

status_t EnsureRuntimeDirectory(const std::string& dir)
{
    if (dir.empty())
        return kErrBadValue;
    status_t status = MakePrivateDirectory(dir);
    if (status != kOk)
        return status;
    return MakePrivateDirectory(dir + "/" + kAppsDir);
}

uint64_t ProcessStartTime(pid_t pid)
{
    if (pid <= 0)
        return 0;
    std::string text;
    if (ReadSmallFile("/proc/" + std::to_string(pid) + "/stat", &text, kMaxProcStatSize,
                      /*ownOnly=*/false) != FileKind::kRead)
        return 0;
    // Field 2 is the command name in parentheses and may hold anything, spaces and ')'
    // included: the fields after it start after the last ')'.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    const char* p = text.c_str() + close + 1;
    // Field 3: the state. A zombie (not yet reaped) or dead process runs no application.
    while (*p == ' ')
        ++p;
    if (*p == 'Z' || *p == 'X' || *p == 'x' || *p == '\0')
        return 0;
    // Skip fields 3..21 to reach field 22, the start time in clock ticks since boot.
    for (int field = 3; field < 22; ++field) {
        while (*p && *p != ' ')
            ++p;
        while (*p == ' ')
            ++p;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(p, &end, 10);
    if (end == p || errno != 0)
        return 0;
    // A process that started at tick 0 would be indistinguishable from "not running";
    // only the earliest kernel threads do, and none of them is an application.
    return value;
}

namespace {

// The highest sequence number among the entries present (0 for none).
unsigned long long NewestEntryNumber(const std::string& appsDir)
{
    std::vector<std::string> names;
    if (ListEntryNames(appsDir, &names) != kOk || names.empty())
        return 0;
    return std::strtoull(names.back().c_str(), nullptr, 10);
}

enum class Placed { kDone, kNameTaken, kFailed };

// Gives the written entry at `tmpPath` the name `entryPath` unless that name exists. Where
// the file system cannot rename without replacing, a hard link does the same: it fails on an
// existing name (the caller then removes the temporary name).
Placed PlaceEntry(const std::string& tmpPath, const std::string& entryPath)
{
    if (::renameat2(AT_FDCWD, tmpPath.c_str(), AT_FDCWD, entryPath.c_str(), RENAME_NOREPLACE) == 0)
        return Placed::kDone;
    if (errno == EEXIST)
        return Placed::kNameTaken;
    if (errno != EINVAL && errno != ENOSYS)
        return Placed::kFailed;
    if (::link(tmpPath.c_str(), entryPath.c_str()) == 0)
        return Placed::kDone;
    return errno == EEXIST ? Placed::kNameTaken : Placed::kFailed;
}

}  // namespace

AppRegistry::AppRegistry() : fDir(RuntimeDirectory()) {}

AppRegistry::AppRegistry(std::string runtimeDir) : fDir(std::move(runtimeDir)) {}

status_t AppRegistry::ReadAppInfoList(const std::function<void(size_t entries)>& listed,
                                      const std::function<void(const AppInfo& info)>& found) const
{
    status_t status = CheckPrivateDirectory(fDir);
    if (status == kErrNameNotFound)
        return kOk;  // nothing has registered yet
    if (status != kOk)
        return status;
    // The folder is opened once and checked through its descriptor, so that what is checked
    // is what is read; its entries are then opened relative to it.
    net::UniqueFd dirFd;
    status = OpenAppsDir(fDir + "/" + kAppsDir, &dirFd);
    if (status != kOk)
        return status;
    if (!dirFd.Valid())
        return kOk;
    status = CheckPrivateFd(dirFd.Get());
    if (status != kOk)
        return status;
    std::vector<EntryName> names;
    status = ListEntryNamesAt(dirFd.Get(), &names);
    if (status != kOk)
        return status;
    listed(names.size());
    // Each entry is read and its process checked before the next is looked at, so that the
    // first applications are known while the rest are still being read.
    std::vector<std::string> nonEntries;
    std::string text;
    AppInfo info;
    for (const EntryName& name : names) {
        const FileKind kind = ReadSmallFileAt(dirFd.Get(), name.name.c_str(), &text, kMaxEntrySize,
                                              /*ownOnly=*/true, name.regular);
        if (kind == FileKind::kForeign)
            nonEntries.push_back(name.name);
        if (kind != FileKind::kRead || !ParseEntry(text, &info))
            continue;
        if (ProcessStartTime(info.pid) != info.startTime) {
            // The process has gone, or its id now belongs to a newer process: the entry and
            // the socket it left behind are stale.
            ::unlinkat(dirFd.Get(), name.name.c_str(), 0);
            ::unlink(internal::SocketPathFor(fDir, info.pid, info.startTime).c_str());
            continue;
        }
        found(info);
    }
    // Nothing but an application writes here; what is not a file of this user is no entry.
    for (const std::string& name : nonEntries)
        RemoveNonEntry(dirFd.Get(), name.c_str());
    return kOk;
}

status_t AppRegistry::GetAppInfoList(std::vector<AppInfo>* list) const
{
    list->clear();
    return ReadAppInfoList([list](size_t entries) { list->reserve(entries); },
                           [list](const AppInfo& info) { list->push_back(info); });
}

status_t AppRegistry::GetAppList(std::vector<pid_t>* list) const
{
    list->clear();
    std::vector<AppInfo> infos;
    const status_t status = GetAppInfoList(&infos);
    if (status != kOk)
        return status;
    list->reserve(infos.size());
    for (const AppInfo& info : infos)
        list->push_back(info.pid);
    return kOk;
}

status_t AppRegistry::GetAppInfo(pid_t pid, AppInfo* info) const
{
    std::vector<AppInfo> infos;
    const status_t status = GetAppInfoList(&infos);
    if (status != kOk)
        return status;
    for (AppInfo& candidate : infos) {
        if (candidate.pid == pid) {
            *info = std::move(candidate);
            return kOk;
        }
    }
    return kErrNameNotFound;
}

status_t AppRegistry::Register(const AppInfo& info)
{
    if (info.pid <= 0 || info.startTime == 0 || info.signature.find('\n') != std::string::npos)
        return kErrBadValue;
    status_t status = EnsureRuntimeDirectory(fDir);
    if (status != kOk)
        return status;
    const std::string appsDir = fDir + "/" + kAppsDir;

    // The sequence number is taken under an exclusive lock on the counter file, so that two
    // applications starting at once get distinct, increasing numbers.
    net::UniqueFd seqFd(::open((fDir + "/" + kSequenceFile).c_str(),
                               O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (!seqFd.Valid())
        return errno == ELOOP ? kErrNotAllowed : kErrIo;  // a symbolic link is refused
    struct stat seqStat;
    if (::fstat(seqFd.Get(), &seqStat) < 0)
        return kErrIo;
    if (!S_ISREG(seqStat.st_mode) || seqStat.st_uid != ::geteuid())
        return kErrNotAllowed;  // only a plain file of this user counts
    while (::flock(seqFd.Get(), LOCK_EX) < 0) {
        if (errno != EINTR)
            return kErrIo;
    }
    char buf[32] = {};
    ssize_t n;
    do {
        n = ::pread(seqFd.Get(), buf, sizeof buf - 1, 0);
    } while (n < 0 && errno == EINTR);
    unsigned long long seq = 0;
    if (n > 0)
        seq = std::strtoull(buf, nullptr, 10);
    // A counter file that was lost or reset starts again after the newest entry present.
    seq = std::max(seq, NewestEntryNumber(appsDir));

    const std::string text = std::to_string(info.pid) + " " + std::to_string(info.startTime) + " " +
                             info.signature + "\n";
    const std::string tmpPath = appsDir + "/.tmp-" + std::to_string(::getpid());
    ::unlink(tmpPath.c_str());  // one left by an earlier process with this id
    {
        net::UniqueFd fd(
            ::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd.Valid())
            return kErrIo;
        if (!WriteAllFd(fd.Get(), text)) {
            ::unlink(tmpPath.c_str());
            return kErrIo;
        }
    }
    // Readers see the whole entry or none of it, and an entry in place is never replaced:
    // a name that is taken (by an entry written outside the lock) moves on to the next number.
    Placed placed = Placed::kNameTaken;
    for (int attempt = 0; attempt < kMaxNameAttempts && placed == Placed::kNameTaken; ++attempt) {
        ++seq;
        char name[kSequenceDigits + 1];
        std::snprintf(name, sizeof name, "%0*llu", kSequenceDigits, seq);
        placed = PlaceEntry(tmpPath, appsDir + "/" + name);
    }
    ::unlink(tmpPath.c_str());  // still there unless renamed
    if (placed != Placed::kDone)
        return kErrIo;
    const std::string seqText = std::to_string(seq) + "\n";
    if (::ftruncate(seqFd.Get(), 0) < 0 ||
        ::pwrite(seqFd.Get(), seqText.data(), seqText.size(), 0) != ssize_t(seqText.size()))
        return kErrIo;  // the entry stands; the next one heals the counter from it
    return kOk;         // the lock goes with seqFd
}

status_t AppRegistry::Unregister(pid_t pid)
{
    net::UniqueFd dirFd;
    status_t status = OpenAppsDir(fDir + "/" + kAppsDir, &dirFd);
    if (status != kOk)
        return status;
    if (!dirFd.Valid())
        return kErrNameNotFound;
    std::vector<EntryFile> entries;
    status = ReadEntriesAt(dirFd.Get(), &entries);
    if (status != kOk)
        return status;
    bool found = false;
    for (const EntryFile& entry : entries) {
        if (entry.info.pid == pid) {
            ::unlinkat(dirFd.Get(), entry.name.c_str(), 0);
            found = true;
        }
    }
    return found ? kOk : kErrNameNotFound;
}

}  // namespace zyl
