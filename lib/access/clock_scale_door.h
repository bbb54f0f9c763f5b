#pragma once
// The scale of the run's clock, under which every pause and sleep of a run passes (real time
// is the scale times the clock's time). Real side: 1, always; the waits are the ones the
// program's users rely on. Simulated side: ZOR_SIM_TIME_SCALE, a setting of the simulated
// server like its profile, so that runs whose waits nobody times pass faster; a value it
// cannot honour stops the program at once with a message.
double platformClockScale();
