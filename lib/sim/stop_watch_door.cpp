// The simulated build's waits on the state file watch the run's stop.
#include "sim/sim_state_file.h"
#include "stop_watch_door.h"

void platformWatchStop(const StopCheck* stop) { SimStateFile::watchStop(stop); }
