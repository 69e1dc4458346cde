#include "replacefile.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Short whatever the output's name, so that an output whose own name is as
// long as the file system allows can still be replaced; hidden on Linux, so
// that a listing of the folder never offers it as a wheel.
QString temporaryPath(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QStringLiteral(".") : path.left(slash);
    const QByteArray random = QUuid::createUuid().toRfc4122().toHex().left(12);
    return folder + QStringLiteral("/.tarvolix-") + QLatin1String(random) + QStringLiteral(".tmp");
}

// Enough fresh names to get past any left by someone else; each is tried
// exclusively, so one that exists, as a file or a link, is never opened.
constexpr int attempts = 16;

} // namespace

#ifdef Q_OS_WIN

namespace {

const wchar_t *native(const QString &path)
{
    return reinterpret_cast<const wchar_t *>(path.utf16());
}

// Windows' own form of path; past MAX_PATH its functions take only the
// extended form, which QFile builds the same way.
QString windowsPath(const QString &path)
{
    const QString plain = QDir::toNativeSeparators(QDir::cleanPath(path));
    if (plain.size() < MAX_PATH - 12 || plain.startsWith(QLatin1String("\\\\?\\")))
        return plain;
    if (plain.startsWith(QLatin1String("\\\\")))
        return QStringLiteral("\\\\?\\UNC\\") + plain.mid(2);
    if (plain.size() > 2 && plain.at(1) == QLatin1Char(':'))
        return QStringLiteral("\\\\?\\") + plain;
    return plain;
}

bool writeAll(HANDLE handle, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const DWORD chunk = DWORD(qMin<qint64>(left, 1 << 24));
        DWORD written = 0;
        if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

bool replaceFile(const QString &path, const QByteArray &bytes)
{
    const QString finalPath = windowsPath(path);
    QString temporary;
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int i = 0; i < attempts && handle == INVALID_HANDLE_VALUE; ++i) {
        temporary = windowsPath(temporaryPath(path));
        handle = CreateFileW(native(temporary), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS
            && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    bool written = writeAll(handle, bytes) && FlushFileBuffers(handle);
    written = CloseHandle(handle) && written;
    if (written
        && MoveFileExW(native(temporary), native(finalPath),
            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DeleteFileW(native(temporary));
    return false;
}

#else

namespace {

// Under a file-size limit the system kills a process that writes past it,
// unless the signal is ignored: the write then fails like any other.
void letSizeLimitFailWrites()
{
    static const bool ignored = [] {
        std::signal(SIGXFSZ, SIG_IGN);
        return true;
    }();
    Q_UNUSED(ignored)
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(qMin<qint64>(left, 1 << 24)));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

// The older file's permissions, as QSaveFile keeps them; a new file gets
// the usual ones (0666 less the umask, from open()).
bool keepPermissions(int fd, const QByteArray &finalPath)
{
    struct stat older;
    if (::lstat(finalPath.constData(), &older) != 0 || !S_ISREG(older.st_mode))
        return true;
    return ::fchmod(fd, older.st_mode & 07777) == 0;
}

} // namespace

bool replaceFile(const QString &path, const QByteArray &bytes)
{
    letSizeLimitFailWrites();
    const QByteArray finalPath = QFile::encodeName(path);
    // A file the user may not write stays as it is, as QSaveFile leaves it.
    if (::access(finalPath.constData(), W_OK) != 0 && errno != ENOENT)
        return false;
    QByteArray temporary;
    int fd = -1;
    for (int i = 0; i < attempts && fd < 0; ++i) {
        temporary = QFile::encodeName(temporaryPath(path));
        // O_EXCL with O_CREAT never follows a link, dangling or not.
        fd = ::open(
            temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    bool written = writeAll(fd, bytes) && keepPermissions(fd, finalPath) && ::fsync(fd) == 0;
    // A network file system may report a failed write only at close.
    written = ::close(fd) == 0 && written;
    if (written && ::rename(temporary.constData(), finalPath.constData()) == 0)
        return true;
    ::unlink(temporary.constData());
    return false;
}

#endif
