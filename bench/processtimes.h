#pragma once

// What the benchmark reads of its own process, on Linux and on Windows.

// CPU time used so far by the whole process, all threads, user and system.
long long processCpuNanoseconds();

// The most memory the process has held resident, in KiB.
long peakResidentKiB();

// Puts a file's written bytes on the disk; false when that fails.
bool syncToDisk(int fd);
