#pragma once
// One run at a time per server: two runs that change the platform would save and put back
// each other's settings. A run holds its server through a write lock on one of the server's
// files; the kernel drops the lock when the holder ends, however it ends, and forked loads
// do not inherit it.
#include <sys/types.h>

#include <string>

struct ServerHold {
    enum class Outcome { Held, Busy, Failed };
    Outcome outcome = Outcome::Failed;
    pid_t holder = 0;   // Busy: the process that holds the server; 0 when it cannot be told
    std::string error;  // Failed: what could not be done
};

// Takes the hold through an open file of the server's. It lasts while this process lives and
// keeps every descriptor of that file open: closing any of them gives it up.
ServerHold holdThroughFile(int fd);

// The line that refuses a run whose server cannot be held.
std::string serverHoldRefusal(const ServerHold& hold);
