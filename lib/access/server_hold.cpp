#include "server_hold.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace {

// The first byte of the file: a record lock, so that the kernel can name its holder.
struct flock firstByte(short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return lock;
}

ServerHold failed(const char* what) {
    ServerHold hold;
    hold.error = std::string(what) + ": " + std::strerror(errno);
    return hold;
}

}  // namespace

ServerHold holdThroughFile(int fd) {
    // A holder may end between the refused lock and the question who holds it: then ask again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct flock lock = firstByte(F_WRLCK);
        if (::fcntl(fd, F_SETLK, &lock) == 0) {
            ServerHold hold;
            hold.outcome = ServerHold::Outcome::Held;
            return hold;
        }
        if (errno != EAGAIN && errno != EACCES) return failed("cannot lock");
        struct flock holder = firstByte(F_WRLCK);
        if (::fcntl(fd, F_GETLK, &holder) != 0) return failed("cannot ask who holds the lock");
        if (holder.l_type == F_UNLCK) continue;
        ServerHold hold;
        hold.outcome = ServerHold::Outcome::Busy;
        hold.holder = holder.l_pid > 0 ? holder.l_pid : 0;
        return hold;
    }
    ServerHold busy;
    busy.outcome = ServerHold::Outcome::Busy;
    return busy;
}

std::string serverHoldRefusal(const ServerHold& hold) {
    if (hold.outcome == ServerHold::Outcome::Failed)
        return "Error: this server cannot be held for the run (" + hold.error + "); nothing was changed.";
    const std::string who =
        hold.holder > 0 ? "another run (process " + std::to_string(hold.holder) + ")" : "another run";
    return "Error: this server is held by " + who + "; nothing was changed.";
}
