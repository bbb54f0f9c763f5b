/*
 * On Linux, watching for a stop does nothing and ignores its check.
 */
#include "stop_watch_door.h"

void platformWatchStop(const StopCheck*) {}
