#pragma once
// The processor sampler of one package. For now only its static helpers around
// processor affinity and time, which every subsystem uses.

class CPUUtil {
public:
    // Pins the process's initial thread to OS processor os (at most 1023); true on success.
    static bool setAffinity(unsigned os);
    // The current 128-byte affinity mask in a heap buffer that restoreAffinity releases.
    static void* backupAffinity();
    static void restoreAffinity(void* mask);
    // Microseconds of a monotonic clock: for intervals only.
    static long getTick();
    // Configured (not only online) processors.
    static long OSProcessorCount();
};
