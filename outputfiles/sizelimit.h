#pragma once

// Under a file-size limit (ulimit -f) the system kills a process that writes
// past it, unless SIGXFSZ is ignored: the write then fails like any other,
// and the run lists the wheel instead of dying with the file half made.
// Called once, at start-up, before any window exists. Nothing on Windows.
void letSizeLimitFailWrites();
