#pragma once

#include <QtGlobal> // defines Q_OS_WIN, which the guard below reads

#ifndef Q_OS_WIN
#include <sys/stat.h>

class FileSystemCalls;

// How a replacement takes on what protected the older file, as `cp -p`
// does, on any file system. Every call is retried while a signal interrupts
// it (EINTR); its other failures fall into two kinds:
//   unsupported: ENOSYS, ENOTSUP, EOPNOTSUPP (and EPERM for the owner, and
//                for attributes only a privileged process may set): the file
//                system, or the process, cannot keep that piece at all;
//   real:        anything else (EIO, ENOSPC, EDQUOT, ...).
//
//   piece of the older file   unsupported                        real failure
//   owner                     the process's own; set-user bit     refused
//                             dropped
//   group                     the process's own; set-group bit    refused
//                             dropped, the group's bits no more
//                             than everyone's; refused if the
//                             older had an ACL (its entries would
//                             be another group's)
//   permission bits           as the file system gives them       refused
//   access ACL                refused (it would be lost)          refused
//   an ACL the folder's       as read back: none there,           refused
//   default ACL gave the new  replaced (EPERM counts as
//   file, the older had none  unsupported here)
//   user.* attributes         skipped                             refused
//   other attributes          skipped (the system sets them)      refused
//
// What decides in the end is the result, read back from the new file: the
// replacement goes ahead only when it grants nobody more than the older did
// (its bits within the older's, narrowed as above; its ACL the older's, or
// none where the older had none). A file system that stores no modes, owners
// or attributes at all (FAT, exFAT, many shares) answers "unsupported" and
// reports the same bits for every file: its outputs are replaced.
//
// Gives the file open at `replacement` what protects the older file open at
// `older` (whose status is olderStatus). False, errno saying why, when the
// replacement must not go ahead.
bool keepMetadata(
    FileSystemCalls &calls, int older, const struct stat &olderStatus, int replacement);

// Whether an errno answers "this file system cannot do that at all".
bool isUnsupported(int error);
#endif
