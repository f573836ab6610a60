#include "platform/os/OpenBeneath.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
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
    void Reset(int fd)
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = fd;
    }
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
    bool climbs = false;
};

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
    if ((error == ELOOP || error == ENOTDIR || error == EMLINK) &&
        fstatat(dir, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
        return OSBeneath::Link;
    return OSBeneath::Failed;
}

// Opens the folder, then every folder part below it; the last part is left for the caller. The descriptor of the
// innermost folder goes to dir.
OSBeneath OpenFolders(const char* folder, const Parts& parts, bool makeFolders, Descriptor& dir, int* error)
{
    if (parts.climbs)
        return OSBeneath::Link;
    if (parts.names.empty())
        return OSBeneath::Failed;
    dir.Reset(open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() < 0) {
        *error = errno;
        return errno == ENOENT ? OSBeneath::Missing : OSBeneath::Failed;
    }
    for (size_t i = 0; i + 1 < parts.names.size(); ++i) {
        const std::string& part = parts.names[i];
        if (makeFolders)
            mkdirat(dir.Get(), part.c_str(), kNewFolderMode);
        int next = openat(dir.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            *error = errno;
            return Classify(dir.Get(), part, errno);
        }
        dir.Reset(next);
    }
    return OSBeneath::Opened;
}

struct OpenMode {
    int flags;
    bool write;
    bool truncate;
};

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
    Parts parts = SplitRelative(relative);
    Descriptor dir;
    int error = 0;
    OSBeneath folders = OpenFolders(folder, parts, makeFolders, dir, &error);
    if (folders != OSBeneath::Opened)
        return Refused(folders, error);
    const std::string& last = parts.names.back();
    OpenMode how = ModeOf(mode);
    // Not blocking on a pipe or a device: only a regular file is wanted, and that is checked once it is open.
    Descriptor file(openat(dir.Get(), last.c_str(), how.flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kNewFileMode));
    if (file.Get() < 0)
        return Refused(Classify(dir.Get(), last, errno), errno);
    struct stat info {};
    if (fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return Refused(OSBeneath::Failed, EINVAL);
    if (how.write && info.st_nlink > 1)
        return Refused(OSBeneath::HardLink);
    int flags = fcntl(file.Get(), F_GETFL);
    if (flags < 0 || fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        (how.truncate && ftruncate(file.Get(), 0) != 0))
        return Refused(OSBeneath::Failed, errno);
    FILE* stream = fdopen(file.Get(), mode);
    if (!stream)
        return Refused(OSBeneath::Failed, errno);
    file.Release();
    return OSBeneathFile{stream, OSBeneath::Opened, 0};
}

OSBeneath OS_RemoveBeneath(const char* folder, const char* relative)
{
    Parts parts = SplitRelative(relative);
    Descriptor dir;
    int error = 0;
    OSBeneath folders = OpenFolders(folder ? folder : "", parts, false, dir, &error);
    if (folders != OSBeneath::Opened)
        return folders;
    const std::string& last = parts.names.back();
    struct stat info {};
    if (fstatat(dir.Get(), last.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? OSBeneath::Missing : OSBeneath::Failed;
    if (S_ISDIR(info.st_mode) || unlinkat(dir.Get(), last.c_str(), 0) != 0)
        return OSBeneath::Failed;
    return OSBeneath::Opened;
}
