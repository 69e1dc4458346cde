/*
 * Turns a failed system call into a sentence for the user. The number from lastSystemError() goes
 * to causeOfWriteError(), which sorts it into a NotMade kind and keeps it beside that kind;
 * causeText() then words the kind, using the number only for Other. The number is read right after
 * the failure, since a later call may overwrite it.
 */
#include "notmade.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#endif

int lastSystemError()
{
#ifdef Q_OS_WIN
    return int(GetLastError());
#else
    return errno;
#endif
}

// Both platforms' switches yield the same five kinds, so a full disk reads alike everywhere:
// ENOSPC and ERROR_DISK_FULL both give DiskFull. The other kinds, such as SameAsSource, never come
// from here.
NotMadeCause causeOfWriteError(int error)
{
#ifdef Q_OS_WIN
    switch (DWORD(error)) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return { NotMade::DiskFull, error };
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return { NotMade::NotAllowed, error };
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return { NotMade::NameTaken, error };
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_HANDLE:
    case ERROR_FILE_INVALID: // another file at an older output's name meanwhile
        return { NotMade::FolderChanged, error };
    default:
        return { NotMade::Other, error };
    }
#else
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return { NotMade::DiskFull, error };
    case EROFS:
    case EACCES:
    case EPERM:
        return { NotMade::NotAllowed, error };
    case EEXIST:
        return { NotMade::NameTaken, error };
    case ENOENT:
    case ENOTDIR:
    case ESTALE:
        return { NotMade::FolderChanged, error };
    default:
        return { NotMade::Other, error };
    }
#endif
}

QString causeText(const NotMadeCause &cause)
{
    // Without a default label, a compiler can warn when a new kind has no text; Other leaves the
    // switch for the system's own message below.
    switch (cause.kind) {
    case NotMade::Unreadable:
        return QStringLiteral("ce n'est pas une image PNG lisible");
    case NotMade::NameUnusable:
        return QStringLiteral("son nom n'est pas lisible dans l'encodage du système");
    case NotMade::OverBudget:
        // These figures repeat maxPictureSide and maxPicturePixels, and have to change with them.
        return QStringLiteral(
            "l'image est trop grande (plus de 16384 pixels de côté ou de 128 millions de pixels)");
    case NotMade::ReducedToNothing:
        return QStringLiteral("les limites de taille la réduisent à rien");
    case NotMade::TemplateUnreadable:
        return QStringLiteral("le wheel template ne peut plus être lu");
    case NotMade::SameAsSource:
        return QStringLiteral("le fichier de sortie serait le wheel template ou un wheel");
    case NotMade::NameTaken:
        return QStringLiteral(
            "un autre élément du même nom (à la casse près) est déjà dans ce dossier");
    case NotMade::DiskFull:
        return QStringLiteral("le disque est plein");
    case NotMade::NotAllowed:
        return QStringLiteral("le dossier ou le fichier est en lecture seule, ou l'écriture n'y "
                              "est pas permise");
    case NotMade::FolderChanged:
        return QStringLiteral("le dossier a changé pendant le traitement");
    case NotMade::Other:
        break;
    }
    return QStringLiteral("erreur du système : ") + qt_error_string(cause.error);
}
