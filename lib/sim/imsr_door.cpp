// The simulated build's hardware access: the process's simulated server.
#include "sim/sim_msr.h"
#include "sim/sim_server.h"

IMSR* IMSR::createInstance() { return new SimMSR(SimServer::instance()); }
