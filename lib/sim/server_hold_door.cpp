// The simulated server lives in its state file: holding the file holds the server. The hold
// is taken on the open file before anything in it is read or written.
#include "server_hold_door.h"
#include "sim/sim_server.h"

ServerHold platformHoldServer() { return holdThroughFile(SimServer::beforeUse().state().descriptor()); }
