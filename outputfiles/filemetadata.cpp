#include "filemetadata.h"

#ifndef Q_OS_WIN
#include "filesystemcalls.h"

#include <QByteArray>

#include <cerrno>
#include <cstring>

namespace {

// The attribute that holds a file's access ACL; the mode's group bits are
// its mask once it is set.
const char accessAcl[] = "system.posix_acl_access";

enum class Read { Value, None, Failed };

// A list or a value that may grow between asking its size and reading it.
template<typename Get>
Read readGrowing(Get get, QByteArray *into)
{
    for (int tries = 0; tries < 8; ++tries) {
        const ssize_t size = retried([&] { return get(nullptr, 0); });
        if (size < 0)
            return errno == ENODATA || isUnsupported(errno) ? Read::None : Read::Failed;
        into->resize(int(size));
        const ssize_t got = retried([&] { return get(into->data(), size_t(into->size())); });
        if (got >= 0) {
            into->resize(int(got));
            return Read::Value;
        }
        if (errno == ENODATA)
            return Read::None;
        if (errno != ERANGE) // else it grew meanwhile: ask again
            return Read::Failed;
    }
    return Read::Failed;
}

Read attributeValue(FileSystemCalls &calls, int fd, const char *name, QByteArray *value)
{
    value->clear();
    return readGrowing(
        [&](char *data, size_t size) { return calls.fgetxattr(fd, name, data, size); }, value);
}

bool isUserAttribute(const char *name)
{
    return std::strncmp(name, "user.", 5) == 0;
}

// Copies every extended attribute of older but its ACL, which the caller
// checks; false when one of the user's is lost to a real failure.
bool copyAttributes(FileSystemCalls &calls, int older, int replacement)
{
    QByteArray names;
    const Read listed = readGrowing(
        [&](char *data, size_t size) { return calls.flistxattr(older, data, size); }, &names);
    if (listed == Read::Failed)
        return false;
    for (const char *name = names.constData(); name < names.constData() + names.size();
         name += std::strlen(name) + 1) {
        if (std::strcmp(name, accessAcl) == 0)
            continue;
        QByteArray value;
        const Read read = attributeValue(calls, older, name, &value);
        if (read == Read::Failed)
            return false;
        if (read == Read::None) // removed meanwhile
            continue;
        if (retried([&] {
                return calls.fsetxattr(replacement, name, value.constData(), size_t(value.size()));
            })
            == 0)
            continue;
        // trusted.*, security.* and the like are the system's to set.
        const bool cannot = isUnsupported(errno)
            || (!isUserAttribute(name) && (errno == EPERM || errno == EACCES));
        if (!cannot)
            return false;
    }
    return true;
}

// The older's bits, narrowed to what may apply to whoever now owns the
// replacement: set-id bits only for the same owner and group, the group's
// access no more than everyone's when the group is another.
mode_t narrowedMode(const struct stat &olderStatus, const struct stat &now)
{
    mode_t mode = olderStatus.st_mode & 07777;
    if (now.st_uid != olderStatus.st_uid)
        mode &= ~mode_t(S_ISUID | S_ISGID);
    if (now.st_gid != olderStatus.st_gid)
        mode &= ~mode_t(S_ISGID | S_IRWXG) | mode_t((mode & S_IRWXO) << 3);
    return mode;
}

} // namespace

bool isUnsupported(int error)
{
    return error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

bool keepMetadata(
    FileSystemCalls &calls, int older, const struct stat &olderStatus, int replacement)
{
    QByteArray olderAcl;
    const Read aclRead = attributeValue(calls, older, accessAcl, &olderAcl);
    if (aclRead == Read::Failed)
        return false;
    const bool olderHasAcl = aclRead == Read::Value;

    // Owner and group first: a change of owner clears the set-user bit.
    if (retried([&] { return calls.fchown(replacement, olderStatus.st_uid, olderStatus.st_gid); })
        != 0) {
        if (!isUnsupported(errno) && errno != EPERM)
            return false;
        if (retried([&] { return calls.fchown(replacement, uid_t(-1), olderStatus.st_gid); }) != 0
            && !isUnsupported(errno) && errno != EPERM)
            return false;
    }
    struct stat now;
    if (retried([&] { return calls.fstat(replacement, &now); }) != 0)
        return false;
    // An ACL's entries would now be another group's: not kept, refused.
    if (olderHasAcl && now.st_gid != olderStatus.st_gid) {
        errno = EPERM;
        return false;
    }
    const mode_t mode = narrowedMode(olderStatus, now);
    // One the folder's default ACL gave the new file, when the older had none.
    // A file system that shows every file as someone else's (FAT through
    // FUSE, for an ordinary user) answers EPERM: what it reports decides below.
    if (!olderHasAcl && retried([&] { return calls.fremovexattr(replacement, accessAcl); }) != 0
        && errno != ENODATA && errno != EPERM && !isUnsupported(errno))
        return false;
    // The bits before the ACL, which sets the group's to its mask. A share
    // that keeps no modes may answer EPERM: what it reports decides below.
    if (retried([&] { return calls.fchmod(replacement, mode); }) != 0 && !isUnsupported(errno)
        && errno != EPERM)
        return false;
    if (olderHasAcl && retried([&] {
            return calls.fsetxattr(
                replacement, accessAcl, olderAcl.constData(), size_t(olderAcl.size()));
        }) != 0
        && !isUnsupported(errno))
        return false;
    if (!copyAttributes(calls, older, replacement))
        return false;

    // The result, as the file system keeps it.
    struct stat result;
    if (retried([&] { return calls.fstat(replacement, &result); }) != 0)
        return false;
    QByteArray resultAcl;
    const Read resultAclRead = attributeValue(calls, replacement, accessAcl, &resultAcl);
    if (resultAclRead == Read::Failed)
        return false;
    const bool aclAsOlder = olderHasAcl ? resultAclRead == Read::Value && resultAcl == olderAcl
                                        : resultAclRead == Read::None;
    if ((result.st_mode & 07777 & ~mode) != 0 || !aclAsOlder) {
        errno = EPERM;
        return false;
    }
    return true;
}
#endif
