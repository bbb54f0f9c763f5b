// The stop requests of the stop signals, on the thread that receives them.
#include "run_road.h"
#include "zorcli.h"

void RunRoad::quit(int) { m_cli.runStop.request(RunStop::kNormalStatus); }

void RunRoad::expire(int signal) {
    // A run already stopped does not expire.
    if (!m_cli.runStop.requested()) m_cli.logZORMsgTime("Timer expired.");
    quit(signal);
}
