#include "filemetadata.h"

#include <QByteArray>
#include <QtGlobal>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The attribute that holds a file's access ACL; the mode's group bits are
// its mask once it is set.
const char accessAcl[] = "system.posix_acl_access";

// The names of fd's extended attributes, each ending in a NUL; false when
// they could not be read (a file system without any answers an empty list).
bool attributeNames(int fd, QByteArray *names)
{
    for (int tries = 0; tries < 4; ++tries) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            names->clear();
            return errno == ENOTSUP;
        }
        names->resize(int(size));
        const ssize_t got = ::flistxattr(fd, names->data(), size_t(names->size()));
        if (got >= 0) {
            names->resize(int(got));
            return true;
        }
        if (errno != ERANGE) // else it grew meanwhile: ask again
            return false;
    }
    return false;
}

bool attributeValue(int fd, const char *name, QByteArray *value)
{
    for (int tries = 0; tries < 4; ++tries) {
        const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
        if (size < 0)
            return false;
        value->resize(int(size));
        const ssize_t got = ::fgetxattr(fd, name, value->data(), size_t(value->size()));
        if (got >= 0) {
            value->resize(int(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    return false;
}

bool hasAttribute(int fd, const char *name)
{
    return ::fgetxattr(fd, name, nullptr, 0) >= 0;
}

// Copies every extended attribute of older that the process may set. The
// access ACL must come across: without it the group bits (its mask) would
// give the owning group more than its entry did.
bool copyAttributes(int older, int replacement)
{
    QByteArray names;
    if (!attributeNames(older, &names))
        return false;
    for (const char *name = names.constData(); name < names.constData() + names.size();
         name += std::strlen(name) + 1) {
        const bool isAcl = std::strcmp(name, accessAcl) == 0;
        QByteArray value;
        if (!attributeValue(older, name, &value)) {
            if (isAcl)
                return false;
            continue;
        }
        // Attributes only the system or a privileged process may set
        // (trusted.*, security.*) are left to what the system gives.
        if (::fsetxattr(replacement, name, value.constData(), size_t(value.size()), 0) != 0
            && isAcl)
            return false;
    }
    return true;
}

} // namespace

bool keepMetadata(int older, const struct stat &olderStatus, int replacement)
{
    // Owner and group first: a change of owner clears the set-user bit.
    if (::fchown(replacement, olderStatus.st_uid, olderStatus.st_gid) != 0)
        (void)::fchown(replacement, uid_t(-1), olderStatus.st_gid);
    struct stat now;
    if (::fstat(replacement, &now) != 0)
        return false;
    const bool olderHasAcl = hasAttribute(older, accessAcl);
    mode_t mode = olderStatus.st_mode & 07777;
    if (now.st_uid != olderStatus.st_uid)
        mode &= ~mode_t(S_ISUID | S_ISGID);
    if (now.st_gid != olderStatus.st_gid) {
        // An ACL's entries would now be another group's: not kept, refused.
        if (olderHasAcl)
            return false;
        // The group bits would be another group's: no more than everyone's.
        mode &= ~mode_t(S_ISGID | S_IRWXG) | mode_t((mode & S_IRWXO) << 3);
    }
    // One the folder's default ACL gave the new file, when the older had none.
    if (!olderHasAcl && ::fremovexattr(replacement, accessAcl) != 0 && errno != ENODATA
        && errno != ENOTSUP)
        return false;
    // The bits before the ACL, which sets the group's to its mask.
    return ::fchmod(replacement, mode) == 0 && copyAttributes(older, replacement);
}
#endif
