// The program's entry and its process-wide objects; the road from start to stop is in
// app/run.
#include "run_road.h"
#include "zorcli.h"

ZORCli zorcli;
ZORGen* zorgen = nullptr;
ZORMon* zormon = nullptr;

int main(int argc, char** argv) {
    RunRoad road(zorcli, zorgen, zormon);
    return road.main(argc, argv);
}
