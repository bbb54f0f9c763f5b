// The generator's memory test.
#include "memtest_worker.h"
#include "zorgen.h"

void ZORGen::MEMTestFunc(_WORKLOAD_DATA* data) { runMemTestWorker(*data, memTestLoops()); }
