#pragma once

#ifndef Q_OS_WIN
#include <sys/stat.h>

// Gives the file open at `replacement` what protects the older file open at
// `older` (whose status is olderStatus), as `cp -p` does: its owner and group
// where the process may set them, its permission bits, its access ACL whole
// and its other extended attributes. Where the owner or group cannot be
// kept, the bits that would now apply to someone else are narrowed, never
// widened: set-user and set-group bits dropped, the group's access no more
// than everyone's. False when the permissions or the ACL could not be set.
bool keepMetadata(int older, const struct stat &olderStatus, int replacement);
#endif
