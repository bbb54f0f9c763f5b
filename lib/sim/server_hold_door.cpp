// The simulated server lives in its state file: holding the file holds the server.
#include "server_hold_door.h"
#include "sim/sim_server.h"

ServerHold platformHoldServer() { return holdThroughFile(SimServer::instance().state().descriptor()); }
