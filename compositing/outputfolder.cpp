/*
 * Keeps an output folder open for a run, so that comparing and replacing entries go to the folder
 * that was opened, not to whatever its path names later. Windows works from the resolved path,
 * which the open handle pins; elsewhere entries are looked up relative to a descriptor. When
 * opening fails the object stays closed, and its comparisons and writes return false.
 * OutputFolders hands out one such object per path.
 */
#include "outputfolder.h"

#include "fileidentity.h"
#include "replacefile.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN

namespace {

// Borrows path's own buffer: the pointer is good only while that string lives unchanged.
const wchar_t *native(const QString &path)
{
    return reinterpret_cast<const wchar_t *>(path.utf16());
}

// Windows' own form of path; past MAX_PATH its functions take only the
// extended form, which QFile builds the same way.
QString windowsPath(const QString &path)
{
    // Cleaned first, because Windows takes the extended form literally, "..", "." and forward
    // slashes included. C:/a/../out becomes \\?\C:\out, and \\server\share becomes
    // \\?\UNC\server\share. The extended prefix is tested before the network one, as it starts
    // with two backslashes too.
    const QString plain = QDir::toNativeSeparators(QDir::cleanPath(path));
    if (plain.startsWith(QLatin1String("\\\\?\\")))
        return plain;
    if (plain.startsWith(QLatin1String("\\\\")))
        return QStringLiteral("\\\\?\\UNC\\") + plain.mid(2);
    if (plain.size() > 2 && plain.at(1) == QLatin1Char(':'))
        return QStringLiteral("\\\\?\\") + plain;
    return plain;
}

// The folder's path as the system resolved it when it was opened (links
// and junctions followed), or the chosen one when it cannot say.
QString resolvedPathOf(HANDLE handle, const QString &fallback)
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (int tries = 0; tries < 2; ++tries) {
        const DWORD length = GetFinalPathNameByHandleW(
            handle, &buffer[0], DWORD(buffer.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return fallback;
        // On success the length leaves out the terminating NUL, so it is below the buffer's size;
        // otherwise it is the size needed, which the second try has.
        if (length < buffer.size())
            return QString::fromWCharArray(buffer.data(), int(length));
        buffer.resize(length + 1);
    }
    return fallback;
}

} // namespace

OutputFolder::OutputFolder(const QString &path) : chosenPath(path)
{
    if (path.isEmpty())
        return;
    // Shared for reading and writing, not for deletion: nobody may move,
    // rename or remove the folder while a run holds it.
    const QString plain = windowsPath(path);
    HANDLE opened
        = CreateFileW(native(plain), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return;
    BY_HANDLE_FILE_INFORMATION information;
    // Backup semantics open plain files as well, so the attributes decide whether this is a
    // folder.
    if (!GetFileInformationByHandle(opened, &information)
        || !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(opened);
        return;
    }
    handle = opened;
    resolvedPath = resolvedPathOf(opened, plain);
}

OutputFolder::~OutputFolder()
{
    if (handle)
        CloseHandle(handle);
}

bool OutputFolder::isOpen() const
{
    return handle != nullptr;
}

bool OutputFolder::holdsSameFileAs(const QString &name, const QString &otherPath) const
{
    return isOpen() && isSameFile(resolvedPath + QLatin1Char('\\') + name, otherPath);
}

bool OutputFolder::replace(const QString &name, const QByteArray &bytes)
{
    return isOpen() && replaceFileIn(resolvedPath, name, bytes);
}

#else

OutputFolder::OutputFolder(const QString &path) : chosenPath(path)
{
    if (path.isEmpty())
        return;
    int fd;
    // O_DIRECTORY makes anything but a folder fail here; an open interrupted by a signal is tried
    // again.
    do
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    descriptor = fd;
}

OutputFolder::~OutputFolder()
{
    if (descriptor >= 0)
        ::close(descriptor);
}

bool OutputFolder::isOpen() const
{
    return descriptor >= 0;
}

bool OutputFolder::holdsSameFileAs(const QString &name, const QString &otherPath) const
{
    struct stat entry, other;
    // Links are followed, so an entry linking to otherPath counts as that file. Inode numbers are
    // unique only within a device, hence both comparisons.
    return isOpen() && !otherPath.isEmpty()
        && ::fstatat(descriptor, QFile::encodeName(name).constData(), &entry, 0) == 0
        && ::stat(QFile::encodeName(otherPath).constData(), &other) == 0
        && entry.st_dev == other.st_dev && entry.st_ino == other.st_ino;
}

bool OutputFolder::replace(const QString &name, const QByteArray &bytes)
{
    return isOpen() && replaceFileIn(descriptor, QFile::encodeName(name), bytes);
}

#endif

// Paths are compared as text, so "out" and "out/" get separate objects. A folder that failed to
// open is kept as well and not tried again. References stay valid as held grows, since it stores
// pointers.
OutputFolder &OutputFolders::open(const QString &path)
{
    for (const auto &folder : held)
        if (folder->path() == path)
            return *folder;
    held.push_back(std::make_unique<OutputFolder>(path));
    return *held.back();
}
