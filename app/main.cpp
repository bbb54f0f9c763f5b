// The program's entry and its process-wide objects; the road from start to stop is in
// app/run.
#include "clock_scale_door.h"
#include "run_road.h"
#include "zorcli.h"

ZORCli zorcli;
ZORGen* zorgen = nullptr;
ZORMon* zormon = nullptr;

int main(int argc, char** argv) {
    // Real time in zor; the simulated server may run faster for tests that time nothing.
    zorcli.runStop.setClockScale(platformClockScale());
    RunRoad road(zorcli, zorgen, zormon);
    return road.main(argc, argv);
}
