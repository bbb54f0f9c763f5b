/*
 * On Linux the server hold is taken through a fixed lock file.
 */
#include "linux/server_lock_file.h"
#include "server_hold_door.h"

ServerHold platformHoldServer() { return holdServerLockFile("/run/zor.lock"); }
