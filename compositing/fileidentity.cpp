#include "fileidentity.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN

namespace {

struct Identity
{
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
};

bool windowsIdentityOf(const QString &path, Identity *identity)
{
    // Backup semantics open folders as well as files; no access is asked for.
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), 0,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = GetFileInformationByHandle(handle, &information);
    CloseHandle(handle);
    if (!known)
        return false;
    identity->volume = information.dwVolumeSerialNumber;
    identity->indexHigh = information.nFileIndexHigh;
    identity->indexLow = information.nFileIndexLow;
    return true;
}

} // namespace

FileIdentity identityOf(const QString &path)
{
    FileIdentity identity;
    Identity found;
    if (path.isEmpty() || !windowsIdentityOf(path, &found))
        return identity;
    identity.device = found.volume;
    identity.file = (quint64(found.indexHigh) << 32) | found.indexLow;
    identity.known = true;
    return identity;
}

bool openRegularFile(QFile &file, const QString &path)
{
    // No FIFOs here; devices and folders are not files.
    if (!QFileInfo(path).isFile())
        return false;
    file.setFileName(path);
    return file.open(QIODevice::ReadOnly);
}

#else

FileIdentity identityOf(const struct stat &status)
{
    FileIdentity identity;
    identity.device = quint64(status.st_dev);
    identity.file = quint64(status.st_ino);
    identity.known = true;
    return identity;
}

FileIdentity identityOf(const QString &path)
{
    struct stat status;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return FileIdentity();
    return identityOf(status);
}

bool openRegularFile(QFile &file, const QString &path)
{
    if (path.isEmpty())
        return false;
    // Non-blocking, so that opening a FIFO cannot wait for a writer; what is
    // opened is then checked, not the path, which may have been swapped.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.setFileName(path);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

#endif

bool isSameFile(const QString &a, const QString &b)
{
    // Unknown identities are never equal: a missing file is no other one.
    return identityOf(a) == identityOf(b);
}
