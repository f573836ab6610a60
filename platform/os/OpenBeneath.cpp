/*
 * Opens, writes, removes and renames files named by a relative path below a given folder, refusing
 * ".." and any link among the folders on the way. The path is split into parts, and each folder is
 * opened from the descriptor of the one before; the last part is then handled by calls relative to
 * the innermost descriptor, so a folder renamed meanwhile does not redirect them. Whole files go
 * through OSWholeFile: Begin makes a temporary file beside the target, Write fills it, and Commit
 * renames it into place. Abandon cleans up whatever was not committed.
 */
#include "platform/os/OpenBeneath.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr mode_t kNewFolderMode = 0777;
constexpr mode_t kNewFileMode = 0666;

// A descriptor closed when its scope ends.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { Reset(-1); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }
    // Takes ownership of fd after closing the one held; -1 just closes.
    void Reset(int fd)
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = fd;
    }
    // Gives the descriptor away: the caller must close it from now on.
    int Release()
    {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

struct Parts {
    std::vector<std::string> names;
    // Set when the path holds a ".." part, which is not kept in names.
    bool climbs = false;
};

// Empty parts and "." are dropped, so "/a//./b/" gives "a" and "b". A leading slash therefore does
// not make the path absolute, and null counts as empty.
Parts SplitRelative(const char* relative)
{
    Parts parts;
    std::string text = relative ? relative : "";
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        std::string part = text.substr(start, end - start);
        start = end + 1;
        if (part == "..")
            parts.climbs = true;
        else if (!part.empty() && part != ".")
            parts.names.push_back(part);
    }
    return parts;
}

// What a failed open of a part below dir says: a link in the way, nothing there, or something else.
OSBeneath Classify(int dir, const std::string& part, int error)
{
    if (error == ENOENT)
        return OSBeneath::Missing;
    struct stat info {};
    // The error number alone does not tell a link from a plain file in a folder's place: opening
    // either as a folder can give ENOTDIR. The entry itself is looked at to decide.
    if ((error == ELOOP || error == ENOTDIR || error == EMLINK) &&
        fstatat(dir, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
        return OSBeneath::Link;
    return OSBeneath::Failed;
}

// Opens the folder, then the first count parts below it, each as a folder (made first with makeFolders). The
// descriptor of the innermost folder goes to dir.
OSBeneath OpenFolderChain(const char* folder, const Parts& parts, size_t count, bool makeFolders, Descriptor& dir,
                          int* error)
{
    // A climbing path is answered like a link, before anything is opened.
    if (parts.climbs)
        return OSBeneath::Link;
    // The starting folder is the caller's choice, so a link there is followed; O_NOFOLLOW applies
    // to the parts below it.
    dir.Reset(open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() < 0) {
        *error = errno;
        return errno == ENOENT ? OSBeneath::Missing : OSBeneath::Failed;
    }
    for (size_t i = 0; i < count; ++i) {
        const std::string& part = parts.names[i];
        // The result is not needed: if the folder exists already or cannot be made, the open below
        // decides.
        if (makeFolders)
            mkdirat(dir.Get(), part.c_str(), kNewFolderMode);
        int next = openat(dir.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            *error = errno;
            return Classify(dir.Get(), part, errno);
        }
        // Closes the outer folder, which had to stay open until the next one was opened from it.
        dir.Reset(next);
    }
    return OSBeneath::Opened;
}

// A relative path's parts, and the innermost folder before its last part once opened.
struct Parent {
    Parts parts;
    Descriptor dir;
    const std::string& Last() const { return parts.names.back(); }
};

// Opens the folder, then every folder part of the relative path below it; the last part is left for the caller.
OSBeneath OpenParent(const char* folder, const char* relative, bool makeFolders, Parent& parent, int* error)
{
    parent.parts = SplitRelative(relative);
    const Parts& parts = parent.parts;
    // An empty path has no last part to act on. A climbing one goes on, so that OpenFolderChain
    // can answer it with Link.
    if (!parts.climbs && parts.names.empty())
        return OSBeneath::Failed;
    // A path of just ".." has no names, and size() - 1 would wrap around to a huge count.
    size_t folders = parts.names.empty() ? 0 : parts.names.size() - 1;
    return OpenFolderChain(folder ? folder : "", parts, folders, makeFolders, parent.dir, error);
}

// The act on the last part of the relative path, given the folder that holds it, once that folder is open.
template <typename Act>
OSBeneath ActOnLast(const char* folder, const char* relative, Act act)
{
    // Lives until act returns, which keeps the folder's descriptor open while it is used.
    Parent parent;
    int error = 0;
    OSBeneath folders = OpenParent(folder, relative, false, parent, &error);
    return folders == OSBeneath::Opened ? act(parent.dir.Get(), parent.Last()) : folders;
}

struct OpenMode {
    int flags;
    bool write;
    bool truncate;
};

// Translates an fopen mode into open flags: "r+" gives O_RDWR, "wx" gives O_WRONLY with O_CREAT
// and O_EXCL. Truncation is returned apart instead of as O_TRUNC, so that the file can be checked
// before its contents are lost.
OpenMode ModeOf(const char* mode)
{
    bool plus = std::strchr(mode, '+') != nullptr;
    int access = plus ? O_RDWR : (mode[0] == 'r' ? O_RDONLY : O_WRONLY);
    switch (mode[0]) {
    case 'w':
        return {access | O_CREAT | (std::strchr(mode, 'x') ? O_EXCL : 0), true, true};
    case 'a':
        return {access | O_CREAT | O_APPEND, true, false};
    default:
        return {access, plus, false};
    }
}

OSBeneathFile Refused(OSBeneath result, int error = 0)
{
    return OSBeneathFile{nullptr, result, error};
}

} // namespace

OSBeneathFile OS_OpenBeneath(const char* folder, const char* relative, const char* mode, bool makeFolders)
{
    if (!folder || !mode || !mode[0])
        return Refused(OSBeneath::Failed, EINVAL);
    Parent parent;
    int error = 0;
    OSBeneath folders = OpenParent(folder, relative, makeFolders, parent, &error);
    if (folders != OSBeneath::Opened)
        return Refused(folders, error);
    const Descriptor& dir = parent.dir;
    const std::string& last = parent.Last();
    OpenMode how = ModeOf(mode);
    // Not blocking on a pipe or a device: only a regular file is wanted, and that is checked once it is open.
    Descriptor file(openat(dir.Get(), last.c_str(), how.flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kNewFileMode));
    if (file.Get() < 0)
        return Refused(Classify(dir.Get(), last, errno), errno);
    struct stat info {};
    // Checked on the open descriptor rather than the name, so the file checked is the one used.
    if (fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return Refused(OSBeneath::Failed, EINVAL);
    // Writing would also change the file under its other names, which may lie outside the folder.
    // Reading stays allowed.
    if (how.write && info.st_nlink > 1)
        return Refused(OSBeneath::HardLink);
    // O_NONBLOCK served the open alone and is taken off again; the file is emptied here, after the
    // checks have passed.
    int flags = fcntl(file.Get(), F_GETFL);
    if (flags < 0 || fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        (how.truncate && ftruncate(file.Get(), 0) != 0))
        return Refused(OSBeneath::Failed, errno);
    FILE* stream = fdopen(file.Get(), mode);
    if (!stream)
        return Refused(OSBeneath::Failed, errno);
    // The stream owns the descriptor now and closes it in fclose; without this it would be closed
    // on return as well.
    file.Release();
    return OSBeneathFile{stream, OSBeneath::Opened, 0};
}

OSBeneath OS_RemoveBeneath(const char* folder, const char* relative)
{
    // Opened stands for success here. A link as the last part is removed itself, not what it
    // points to, and a folder is refused.
    return ActOnLast(folder, relative, [](int dir, const std::string& last) {
        struct stat info {};
        if (fstatat(dir, last.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? OSBeneath::Missing : OSBeneath::Failed;
        if (S_ISDIR(info.st_mode) || unlinkat(dir, last.c_str(), 0) != 0)
            return OSBeneath::Failed;
        return OSBeneath::Opened;
    });
}

// --- whole files

namespace {

constexpr size_t kLongestName = 255;
constexpr size_t kRandomLetters = 6;
constexpr int kTemporaryTries = 64;
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// ".<name>.XXXXXX" with random letters; a long name is cut so that the whole stays one valid name.
std::string TemporaryName(const std::string& name)
{
    uint8_t random[kRandomLetters] = {};
    if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
        // Without the random source the clock differs enough: the open refuses a name already taken.
        timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        // The loop shifts five bits per letter, so six letters draw on bits 5 to 37: the
        // nanoseconds and the low bits of the process id.
        uint64_t seed = uint64_t(now.tv_nsec) ^ (uint64_t(getpid()) << 32);
        for (uint8_t& r : random)
            r = uint8_t(seed >>= 5);
    }
    // Two dots and six letters leave 247 characters for the name, so a name of 255 is cut and the
    // result is 255 again.
    std::string text = "." + name.substr(0, kLongestName - kRandomLetters - 2) + ".";
    // sizeof counts the terminator, so the remainder is taken by 62: a byte of 200 gives index 14,
    // the letter "O".
    for (uint8_t r : random)
        text += kLetters[r % (sizeof kLetters - 1)];
    return text;
}

// Whether what stands in the target's place may be replaced: nothing, or a regular file with no other name that the
// caller may write. mode receives such a file's permissions.
OSBeneath CheckTarget(int dir, const std::string& name, mode_t* mode, bool* exists, int* error)
{
    struct stat info {};
    *exists = false;
    if (fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        *error = errno;
        // A missing target is fine to write, yet error holds ENOENT by then; Begin clears it.
        return errno == ENOENT ? OSBeneath::Opened : OSBeneath::Failed;
    }
    if (S_ISLNK(info.st_mode))
        return OSBeneath::Link;
    if (!S_ISREG(info.st_mode)) {
        *error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return OSBeneath::Failed;
    }
    // The rename would replace this name alone and leave the other names with the old contents.
    if (info.st_nlink > 1)
        return OSBeneath::HardLink;
    // A rename asks for write permission on the folder, not on the file, so a read-only target has
    // to be refused here.
    if (faccessat(dir, name.c_str(), W_OK, AT_EACCESS) != 0) {
        *error = errno;
        return OSBeneath::Failed;
    }
    *exists = true;
    *mode = info.st_mode & 07777;
    return OSBeneath::Opened;
}

// Goes on after short and interrupted writes. A write of zero bytes sets no errno, so it is
// reported as EIO instead of looping forever.
bool WriteAll(int fd, const uint8_t* data, size_t length, int* error)
{
    while (length > 0) {
        ssize_t written = write(fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            *error = written < 0 ? errno : EIO;
            return false;
        }
        data += written;
        length -= size_t(written);
    }
    return true;
}

} // namespace

OSWholeFile::~OSWholeFile()
{
    Abandon();
}

OSBeneath OSWholeFile::Begin(const char* folder, const char* relative, bool makeFolders)
{
    // Drops a file begun earlier and not committed, so one object can be used again.
    Abandon();
    m_error = 0;
    if (!folder)
        return OSBeneath::Failed;
    Parent parent;
    OSBeneath folders = OpenParent(folder, relative, makeFolders, parent, &m_error);
    if (folders != OSBeneath::Opened)
        return folders;
    Descriptor& dir = parent.dir;
    const std::string& last = parent.Last();
    mode_t mode = 0;
    bool exists = false;
    OSBeneath target = CheckTarget(dir.Get(), last, &mode, &exists, &m_error);
    if (target != OSBeneath::Opened)
        return target;
    // Clears the ENOENT that CheckTarget leaves for a new file; Write and Commit refuse to work
    // while an error is set.
    m_error = 0;
    for (int i = 0; i < kTemporaryTries && m_file < 0; ++i) {
        std::string temporary = TemporaryName(last);
        int file = openat(dir.Get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          kNewFileMode);
        // O_EXCL refuses a name already taken, so another one is drawn, up to 64 times.
        if (file < 0 && errno == EEXIST)
            continue;
        if (file < 0) {
            m_error = errno;
            return OSBeneath::Failed;
        }
        m_file = file;
        m_temporary = temporary;
    }
    if (m_file < 0) {
        m_error = EEXIST;
        return OSBeneath::Failed;
    }
    // The folder stays open until Commit or Abandon, so the rename happens where the temporary
    // file was made.
    m_folder = dir.Release();
    m_name = last;
    // The mode given to openat is cut by the umask, so a replaced file's permissions are set
    // explicitly. The error is saved before Abandon, whose own calls may change errno.
    if (exists && fchmod(m_file, mode) != 0) {
        m_error = errno;
        Abandon();
        return OSBeneath::Failed;
    }
    return OSBeneath::Opened;
}

bool OSWholeFile::Write(const void* bytes, size_t length)
{
    // The first error sticks: later writes are refused and Commit fails, so a file with a gap
    // never reaches the target's name.
    if (m_file < 0 || m_error != 0)
        return false;
    return WriteAll(m_file, static_cast<const uint8_t*>(bytes), length, &m_error);
}

OSBeneath OSWholeFile::Commit()
{
    if (m_file < 0 || m_error != 0) {
        Abandon();
        return OSBeneath::Failed;
    }
    // Flushed before the rename, so that the target's name does not come to stand for data not yet
    // on disk.
    bool done = fsync(m_file) == 0;
    int file = m_file;
    // Forgotten before the close, or Abandon would close the same number a second time.
    m_file = -1;
    // A close can report what the writes did not (a full disk on a network file system).
    done = close(file) == 0 && done;
    done = done && renameat(m_folder, m_temporary.c_str(), m_folder, m_name.c_str()) == 0;
    if (!done) {
        m_error = errno ? errno : EIO;
        Abandon();
        return OSBeneath::Failed;
    }
    // The temporary name is gone after the rename; cleared, it keeps Abandon from unlinking, and
    // Abandon just closes the folder.
    m_temporary.clear();
    // The new name reaches the disk with the folder; a file system that cannot flush a folder keeps it anyway.
    fsync(m_folder);
    Abandon();
    return OSBeneath::Opened;
}

// Can be called at any stage and more than once, since each step checks its own field and all are
// reset. m_error is kept, so the caller can still read why a commit failed.
void OSWholeFile::Abandon()
{
    if (m_file >= 0)
        close(m_file);
    if (m_folder >= 0 && !m_temporary.empty())
        unlinkat(m_folder, m_temporary.c_str(), 0);
    if (m_folder >= 0)
        close(m_folder);
    m_file = -1;
    m_folder = -1;
    m_temporary.clear();
    m_name.clear();
}

OSBeneath OS_WriteWholeBeneath(const char* folder, const char* relative, const void* bytes, size_t length,
                               bool makeFolders, int* error)
{
    OSWholeFile file;
    OSBeneath result = file.Begin(folder, relative, makeFolders);
    if (result == OSBeneath::Opened) {
        // The result can be ignored: a failed write leaves its error in the object, and Commit
        // then fails.
        file.Write(bytes, length);
        result = file.Commit();
    }
    if (error)
        *error = file.Error();
    return result;
}

// --- folders and renames

OSPathParts OS_SplitPath(const std::string& path)
{
    // "a/b.txt" gives "a" and "b.txt", "b.txt" gives "." and "b.txt", "/b.txt" gives "/" and
    // "b.txt", and "a/" gives an empty name.
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return OSPathParts{".", path};
    return OSPathParts{slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

namespace {

// Everything inside the open folder, removed part by part from the folder that holds it.
bool RemoveContents(int dir)
{
    // closedir closes the descriptor handed to the stream, while dir is still needed for the
    // removals below, so the stream gets a copy.
    int listed = dup(dir);
    DIR* stream = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!stream) {
        if (listed >= 0)
            close(listed);
        return false;
    }
    // All names are collected first, so that entries are not removed while the folder is being
    // listed, and no stream stays open during the recursion.
    std::vector<std::string> names;
    while (const dirent* entry = readdir(stream)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    closedir(stream);
    for (const std::string& name : names) {
        struct stat info {};
        // Links are not followed: a link to a folder is unlinked like a file and its target stays
        // untouched.
        if (fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (!S_ISDIR(info.st_mode)) {
            if (unlinkat(dir, name.c_str(), 0) != 0)
                return false;
            continue;
        }
        Descriptor folder(openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // A folder must be empty before AT_REMOVEDIR works, so its contents go first. The first
        // failure stops everything, and what was removed by then stays removed.
        if (folder.Get() < 0 || !RemoveContents(folder.Get()) || unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0)
            return false;
    }
    return true;
}

} // namespace

OSBeneath OS_MakeFoldersBeneath(const char* folder, const char* relative, int* error)
{
    int failure = 0;
    Parts parts = SplitRelative(relative);
    Descriptor dir;
    // Every part counts as a folder here, the last included. The starting folder itself is not
    // made, and an empty path merely opens it.
    OSBeneath result = OpenFolderChain(folder ? folder : "", parts, parts.names.size(), true, dir, &failure);
    if (error)
        *error = failure;
    return result;
}

OSBeneath OS_RemoveFolderBeneath(const char* folder, const char* relative)
{
    return ActOnLast(folder, relative, [](int dir, const std::string& last) {
        // A link in the folder's place is reported as Link, and a plain file as Failed.
        Descriptor target(openat(dir, last.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (target.Get() < 0)
            return Classify(dir, last, errno);
        if (!RemoveContents(target.Get()) || unlinkat(dir, last.c_str(), AT_REMOVEDIR) != 0)
            return OSBeneath::Failed;
        return OSBeneath::Opened;
    });
}

OSRenameResult OS_RenameBeneath(const char* fromFolder, const char* fromRelative, const char* toFolder,
                                const char* toRelative)
{
    OSRenameResult done{OSBeneath::Opened, false, 0};
    Parent from;
    Parent to;
    done.result = OpenParent(fromFolder, fromRelative, false, from, &done.error);
    if (done.result != OSBeneath::Opened)
        return done;
    // Set while the target's folders are opened, so that a failure in that step is told apart from
    // one on the old path; cleared again once they are open.
    done.atNewName = true;
    done.result = OpenParent(toFolder, toRelative, false, to, &done.error);
    if (done.result != OSBeneath::Opened)
        return done;
    done.atNewName = false;
    const Descriptor& fromDir = from.dir;
    const Descriptor& toDir = to.dir;
    const char* oldName = from.Last().c_str();
    const char* newName = to.Last().c_str();
    if (renameat2(fromDir.Get(), oldName, toDir.Get(), newName, RENAME_NOREPLACE) == 0)
        return done;
    // File systems without the no-replace flag: a hard link fails when the target exists.
    if ((errno == EINVAL || errno == ENOSYS) && linkat(fromDir.Get(), oldName, toDir.Get(), newName, 0) == 0) {
        if (unlinkat(fromDir.Get(), oldName, 0) == 0)
            return done;
        // Saved and put back because undoing the link may change errno, which is read below for
        // the result.
        int error = errno;
        unlinkat(toDir.Get(), newName, 0);
        errno = error;
    }
    done.error = errno;
    // An occupied target ends as Failed, with EEXIST in error.
    done.result = errno == ENOENT ? OSBeneath::Missing : OSBeneath::Failed;
    return done;
}
