#pragma once
// Pinning the process's initial thread to one OS processor and putting its mask back, through
// the affinity door: what the processor model needs while it reads CPUID per processor, and
// what CPUUtil's static helpers offer every other subsystem.

// Pins to OS processor os (at most 1023); true on success.
bool pinToProcessor(unsigned os);
// The current 128-byte affinity mask in a heap buffer that restoreSavedAffinity releases.
void* saveAffinity();
void restoreSavedAffinity(void* mask);
