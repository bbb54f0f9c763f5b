/*
 * Sets the calling process's scheduling policy, since pid 0 names the caller.
 */
#include "sched_door.h"

int platformSetScheduler(int policy, const sched_param* param) {
    return sched_setscheduler(0, policy, param);
}
