#pragma once
// The real machine's hold: a lock file that stands for the machine.
#include <string>

#include "server_hold.h"

// Opens (creating it when absent) the lock file and takes the hold through it; the file
// stays open for the life of the process once held. A link, FIFO or device planted at the
// path is refused, never followed, waited on or taken as the controlling terminal.
ServerHold holdServerLockFile(const std::string& path);
