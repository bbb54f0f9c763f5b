#pragma once
// The run's stop, handed to the platform's own waits. Real side: nothing; the real platform's
// accesses never wait for another process. Simulated side: the server's state file, whose
// locks other processes share, ends a wait for them soon after the stop is asked for, so a
// thread waiting there never holds up the stop. Null: no stop to watch.
class StopCheck;

void platformWatchStop(const StopCheck* stop);
