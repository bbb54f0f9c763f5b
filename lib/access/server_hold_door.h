#pragma once
// The door that holds the server for this run (server_hold.h). Real side: the lock file
// /run/zor.lock, which stands for the machine. Simulated side: the state file that holds
// the simulated server's registers, so runs on one state file exclude each other and runs
// on private state files never meet.
#include "server_hold.h"

ServerHold platformHoldServer();
