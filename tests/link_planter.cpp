// Makes a symbolic link flicker at the output name a run is writing, to catch
// a write that checks the name, then opens it while a link has appeared.
// Usage: tarvolix_link_planter <output folder> <count> <outside file>
//                              <outside folder> <spare folder> <stop file>
// The names are w0000.png ... in the order the run makes them. The link goes
// at the name after the last output the run wrote, appears and disappears
// until the run moves on: even names get a link to the outside file, odd
// ones a dangling link into the outside folder. A link is taken away by
// moving whatever is at the name to the spare folder (on the same file
// system): if that was the run's output, written over the link meanwhile, it
// goes straight back, the same file, so the run's outputs are never lost.
// Stops at a safe point once the stop file exists (or after ten minutes) and
// prints how many links it planted.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isRegular(const std::string &path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool exists(const std::string &path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

std::string nameOf(const std::string &folder, int index)
{
    char name[32];
    std::snprintf(name, sizeof name, "/w%04d.png", index);
    return folder + name;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 7) {
        std::fprintf(stderr,
            "usage: tarvolix_link_planter <output> <count> <outside file> <outside folder> "
            "<spare folder> <stop file>\n");
        return 2;
    }
    const std::string output = argv[1], outsideFile = argv[3], outsideFolder = argv[4];
    const std::string spare = std::string(argv[5]) + "/taken", stop = argv[6];
    const int count = std::atoi(argv[2]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);

    int planted = 0;
    int last = -1; // the highest name known to hold an output
    while (!exists(stop) && std::chrono::steady_clock::now() < deadline) {
        // The run may have refused a name or two: look a little ahead.
        for (int ahead = last + 1; ahead < count && ahead <= last + 3; ++ahead)
            if (isRegular(nameOf(output, ahead)))
                last = ahead;
        const int next = last + 1;
        if (next >= count)
            break;
        const std::string name = nameOf(output, next);
        const std::string target = next % 2 == 0 ? outsideFile : nameOf(outsideFolder, next);
        if (::symlink(target.c_str(), name.c_str()) != 0)
            continue; // the run's output is there now
        ++planted;
        ::usleep(30);
        if (::rename(name.c_str(), spare.c_str()) != 0)
            continue;
        if (isRegular(spare))
            ::rename(spare.c_str(), name.c_str()); // the run's output: back where it was
        else
            ::unlink(spare.c_str());
        ::usleep(30);
    }
    std::printf("%d\n", planted);
    return 0;
}
