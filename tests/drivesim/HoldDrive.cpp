// drivesim-hold NODE: another program holding a drive. Opens NODE O_EXCL (as burners and
// rippers do), says "held" or the error on standard output, and keeps it until killed.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: drivesim-hold NODE\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY | O_NONBLOCK | O_EXCL | O_CLOEXEC);
    std::printf("%s\n", fd >= 0 ? "held" : std::strerror(errno));
    std::fflush(stdout);
    if (fd < 0)
        return 1;
    for (;;)
        pause();
}
