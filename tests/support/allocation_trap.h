#pragma once
// Counts the allocations the calling process makes through the global operator new (the
// forms the standard containers and strings use) while counting is on: for code that must
// allocate nothing, as a child forked from a threaded program must not, whose allocator's
// lock another thread may have held at the fork.
namespace AllocationTrap {

void start();
// The allocations made since start(); counting stops.
unsigned stop();

}  // namespace AllocationTrap
