/*
 * Returns a fixed clock scale of 1.0 on Linux.
 */
#include "clock_scale_door.h"

double platformClockScale() { return 1.0; }
