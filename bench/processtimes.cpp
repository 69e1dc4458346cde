/*
 * Asks the system for the process's CPU time, its peak memory and a file's sync, with one
 * implementation for Windows and one for POSIX systems; the CPU time counts from the process's
 * start, so callers subtract two readings.
 */
#include "processtimes.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

long long processCpuNanoseconds()
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0;
    // Widened before the shift, since the high half has only 32 bits.
    const auto ticks = [](FILETIME t) {
        return (static_cast<long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return (ticks(kernel) + ticks(user)) * 100; // in units of 100 ns
}

long peakResidentKiB()
{
    PROCESS_MEMORY_COUNTERS counters {};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return static_cast<long>(counters.PeakWorkingSetSize / 1024);
}

bool syncToDisk(int fd)
{
    return _commit(fd) == 0;
}
#else
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

long long processCpuNanoseconds()
{
    timespec now {};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now) != 0)
        return 0;
    return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

long peakResidentKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Linux already gives this in KiB.
    return usage.ru_maxrss;
}

bool syncToDisk(int fd)
{
    return ::fsync(fd) == 0;
}
#endif
