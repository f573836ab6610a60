/*
 * Makes renames and private folders on top of Linux calls, turning errno into the return value.
 */
#include "platform/os/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

int OS_RenameNoReplace(const char* from, const char* to)
{
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems without the no-replace flag: a hard link fails when the target exists.
    if (link(from, to) != 0)
        return errno;
    // Both names exist at this point. If the old one cannot go, the new one is taken back, and the
    // first error is saved because that second unlink may overwrite errno.
    if (unlink(from) != 0) {
        int error = errno;
        unlink(to);
        return error;
    }
    return 0;
}

int OS_MakePrivateDirectory(const std::string& prefix, std::string& path)
{
    std::vector<char> name(prefix.begin(), prefix.end());
    for (char c : std::string("XXXXXX"))
        name.push_back(c);
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        return errno;
    path.assign(name.data());
    return 0;
}

int OS_MakePrivateFolder(const char* path)
{
    if (mkdir(path, 0700) == 0)
        return 0;
    if (errno != EEXIST)
        return errno;
    struct stat status {};
    // lstat looks at a link itself, so a link to a folder ends as ENOTDIR.
    if (lstat(path, &status) != 0)
        return errno;
    if (!S_ISDIR(status.st_mode))
        return ENOTDIR;
    if (status.st_uid != geteuid())
        return EPERM;
    // 077 covers the group and other bits: 0750 leaves 050 and is closed, 0700 leaves 0 and is not
    // touched.
    if ((status.st_mode & 077) != 0 && chmod(path, 0700) != 0)
        return errno;
    return 0;
}
