#include "linux/server_lock_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

ServerHold holdServerLockFile(const std::string& path) {
    ServerHold hold;
    // Whatever is planted at the path is opened only to be refused: no wait on a FIFO, and a
    // terminal never becomes the run's controlling terminal.
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        hold.error = "cannot open " + path + ": " + std::strerror(errno);
        return hold;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        hold.error = path + " is not a regular file";
        return hold;
    }
    hold = holdThroughFile(fd);
    // Closing the file would give the lock up: a held one stays open until the process ends.
    if (hold.outcome != ServerHold::Outcome::Held) ::close(fd);
    return hold;
}
