#pragma once
// The processor identification instruction itself, on the calling thread's processor:
// EAX = leaf, ECX = subleaf; EAX, EBX, ECX, EDX to the 16 bytes at out.
void cpuidInstruction(unsigned leaf, void* out, unsigned subleaf);
