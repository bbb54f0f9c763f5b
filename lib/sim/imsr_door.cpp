// The simulated build's hardware access: the process's simulated server, running live.
#include "sim/sim_cpu_live.h"
#include "sim/sim_msr.h"
#include "sim/sim_server.h"

IMSR* IMSR::createInstance() {
    SimServer& server = SimServer::instance();
    if (auto live = SimCpuLive::of(server)) live->start();
    return new SimMSR(server);
}
