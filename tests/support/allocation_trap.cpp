// The test programs' global operator new: counts while the trap is on, and otherwise passes
// every call to the definition it stands in front of (the sanitizer runtime's, which keeps
// pairing each delete with its new, or else the standard library's).
#include "allocation_trap.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> trapCounting{false};
std::atomic<unsigned> trapCounted{0};

using NewFunction = void* (*)(std::size_t);
std::atomic<NewFunction> nextNew{nullptr};
std::atomic<NewFunction> nextNewArray{nullptr};

// Looked up at the first call, which may come before this file's initialisers have run.
void* countedNew(std::size_t size, const char* symbol, std::atomic<NewFunction>* next) {
    if (trapCounting.load(std::memory_order_relaxed)) trapCounted.fetch_add(1, std::memory_order_relaxed);
    NewFunction f = next->load(std::memory_order_relaxed);
    if (!f) {
        f = reinterpret_cast<NewFunction>(dlsym(RTLD_NEXT, symbol));
        if (!f) abort();
        next->store(f, std::memory_order_relaxed);
    }
    return f(size);
}

}  // namespace

void* operator new(std::size_t size) { return countedNew(size, "_Znwm", &nextNew); }
void* operator new[](std::size_t size) { return countedNew(size, "_Znam", &nextNewArray); }

void AllocationTrap::start() {
    trapCounted.store(0);
    trapCounting.store(true);
}

unsigned AllocationTrap::stop() {
    trapCounting.store(false);
    return trapCounted.load();
}
