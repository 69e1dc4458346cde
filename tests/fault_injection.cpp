// Loaded with LD_PRELOAD into a batch run: fails chosen calls on the output
// folder, to show that every step of a write is checked.
//   TARVOLIX_FAULT=call:first[-last][:errno]
// fails the first-th to last-th calls of that kind (write, fsync, close,
// openat, renameat, renameat2 counted as renameat) made on a descriptor of, or relative to, the
// folder TARVOLIX_FAULT_FOLDER (the folder itself or an entry of it), with EIO or with EINTR. A
// failed close does close the descriptor, as Linux does. Calls on anything else, and calls outside
// the range, go through untouched.

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace {

struct Fault
{
    std::string call;
    long first = 0, last = -1;
    int error = EIO;
    std::string folder;
};

// Never destroyed: descriptors are still closed after static destructors
// have run, at the process's exit.
const Fault &fault()
{
    static const Fault *parsed = [] {
        auto *made = new Fault;
        Fault &f = *made;
        const char *setting = std::getenv("TARVOLIX_FAULT");
        const char *folder = std::getenv("TARVOLIX_FAULT_FOLDER");
        if (!setting || !folder)
            return made;
        f.folder = folder;
        const std::string text = setting;
        const size_t colon = text.find(':');
        if (colon == std::string::npos)
            return made;
        f.call = text.substr(0, colon);
        char *end = nullptr;
        f.first = std::strtol(text.c_str() + colon + 1, &end, 10);
        f.last = f.first;
        if (*end == '-')
            f.last = std::strtol(end + 1, &end, 10);
        const struct
        {
            const char *name;
            int error;
        } errors[] = { { "EINTR", EINTR }, { "ENOSPC", ENOSPC }, { "EROFS", EROFS },
            { "EACCES", EACCES } };
        if (*end == ':')
            for (const auto &known : errors)
                if (std::strcmp(end + 1, known.name) == 0)
                    f.error = known.error;
        return made;
    }();
    return *parsed;
}

// Whether fd is the folder or an entry of it.
bool inFolder(int fd)
{
    const std::string &folder = fault().folder;
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0)
        return false;
    const std::string path(target, size_t(length));
    return path == folder || path.compare(0, folder.size() + 1, folder + "/") == 0;
}

// Counts a call of that kind on the folder; true when it is to fail.
bool failsNow(const char *call, bool onFolder)
{
    static std::atomic<long> counts[5];
    static const char *const calls[5] = { "write", "fsync", "close", "openat", "renameat" };
    if (!onFolder || fault().call != call)
        return false;
    for (int i = 0; i < 5; ++i)
        if (std::strcmp(calls[i], call) == 0) {
            const long n = ++counts[i];
            return n >= fault().first && n <= fault().last;
        }
    return false;
}

template<typename Function>
Function next(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

ssize_t write(int fd, const void *data, size_t size)
{
    static const auto real = next<ssize_t (*)(int, const void *, size_t)>("write");
    if (!fault().call.empty() && failsNow("write", fault().call == "write" && inFolder(fd))) {
        errno = fault().error;
        return -1;
    }
    return real(fd, data, size);
}

int fsync(int fd)
{
    static const auto real = next<int (*)(int)>("fsync");
    if (failsNow("fsync", fault().call == "fsync" && inFolder(fd))) {
        errno = fault().error;
        return -1;
    }
    return real(fd);
}

int close(int fd)
{
    static const auto real = next<int (*)(int)>("close");
    const bool fails = failsNow("close", fault().call == "close" && inFolder(fd));
    const int result = real(fd);
    if (fails) {
        errno = EIO;
        return -1;
    }
    return result;
}

static int openatFaulted(const char *name, int folder, const char *path, int flags, va_list args)
{
    using Openat = int (*)(int, const char *, int, ...);
    static const auto realOpenat = next<Openat>("openat");
    static const auto realOpenat64 = next<Openat>("openat64");
    // As glibc reads it: O_TMPFILE holds O_DIRECTORY's bit too.
    const bool hasMode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
    const mode_t mode = hasMode ? mode_t(va_arg(args, int)) : 0;
    if (failsNow("openat", fault().call == "openat" && folder >= 0 && inFolder(folder))) {
        errno = fault().error;
        return -1;
    }
    const Openat real = std::strcmp(name, "openat64") == 0 ? realOpenat64 : realOpenat;
    return real(folder, path, flags, mode);
}

int openat(int folder, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = openatFaulted("openat", folder, path, flags, args);
    va_end(args);
    return fd;
}

int openat64(int folder, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = openatFaulted("openat64", folder, path, flags, args);
    va_end(args);
    return fd;
}

int renameat(int from, const char *oldPath, int to, const char *newPath)
{
    static const auto real = next<int (*)(int, const char *, int, const char *)>("renameat");
    if (failsNow("renameat", fault().call == "renameat" && inFolder(to))) {
        errno = fault().error;
        return -1;
    }
    return real(from, oldPath, to, newPath);
}

// Counted with renameat: the same step of a write.
int renameat2(int from, const char *oldPath, int to, const char *newPath, unsigned int flags)
{
    static const auto real
        = next<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    if (failsNow("renameat", fault().call == "renameat" && inFolder(to))) {
        errno = fault().error;
        return -1;
    }
    return real(from, oldPath, to, newPath, flags);
}
}
