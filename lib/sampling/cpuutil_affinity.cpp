// CPUUtil's static helpers around affinity and time.
#include "affinity_door.h"
#include "clock_door.h"
#include "cpuutil.h"
#include "thread_affinity.h"

// These helpers only forward to the platform layer, and their results and failures are that
// layer's.
bool CPUUtil::setAffinity(unsigned os) { return pinToProcessor(os); }

void* CPUUtil::backupAffinity() { return saveAffinity(); }

void CPUUtil::restoreAffinity(void* mask) { restoreSavedAffinity(mask); }

// The platform's microsecond count is narrowed to long.
long CPUUtil::getTick() { return long(platformTime().micros); }

long CPUUtil::OSProcessorCount() { return platformProcessorCount(); }
