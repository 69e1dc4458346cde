/*
 * Ignores SIGXFSZ for the whole process, so oversized writes fail with EFBIG.
 */
#include "sizelimit.h"

#include <QtGlobal>

#ifndef Q_OS_WIN
#include <csignal>
#endif

void letSizeLimitFailWrites()
{
#ifndef Q_OS_WIN
    // Zeroed so that sa_flags starts empty.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
#endif
}
