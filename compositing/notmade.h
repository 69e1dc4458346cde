#pragma once

#include <QString>

// Why a listed wheel was not made, as the run's summary tells the user.
enum class NotMade {
    Unreadable, // not an image the tool can read
    NameUnusable, // a name the system's encoding cannot give the toolkit
    OverBudget, // larger than the picture budget
    ReducedToNothing, // the limits leave nothing of it
    TemplateUnreadable, // the template can no longer be read
    SameAsSource, // its output would be the template or a wheel
    NameTaken, // another file of that name, in another letter case, is there
    DiskFull,
    NotAllowed, // read-only, or not the user's to write
    FolderChanged, // a folder was emptied, moved or replaced during the run
    Other, // the system's own message says
};

struct NotMadeCause
{
    NotMade kind = NotMade::Other;
    int error = 0; // the system's error (errno, or GetLastError() on Windows) for Other
};

// The system's error of the last call that failed: errno, or GetLastError()
// on Windows.
int lastSystemError();

// The cause of a failed write, from the system's error.
NotMadeCause causeOfWriteError(int error);

// The cause in plain French, for the summary's details.
QString causeText(const NotMadeCause &cause);
