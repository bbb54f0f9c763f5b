// The test programs' global operator new and delete: new counts while the trap is on, and both
// pass every call to the definition they stand in front of. That is the sanitizer runtime's
// where it is a library of its own (g++'s), which pairs each delete with its new; where the
// runtime is linked into the program (clang's), its own forms of these are replaced, and the
// next definition is the standard library's. Each delete goes where its new went, whichever it
// is: a new passed on to one and a delete left to the other would pair malloc with delete.
// The aligned forms are left alone: neither their new nor their delete is replaced.
#include "allocation_trap.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> trapCounting{false};
std::atomic<unsigned> trapCounted{0};

// The next definition of one symbol, looked up at its first call, which may come before this
// file's initialisers would have run (the constexpr constructor leaves it none to run).
template <class Function>
class NextDefinition {
public:
    constexpr explicit NextDefinition(const char* symbol) : m_symbol(symbol) {}
    Function get() {
        Function f = m_function.load(std::memory_order_relaxed);
        if (!f) {
            f = reinterpret_cast<Function>(dlsym(RTLD_NEXT, m_symbol));
            if (!f) abort();
            m_function.store(f, std::memory_order_relaxed);
        }
        return f;
    }

private:
    const char* m_symbol;
    std::atomic<Function> m_function{nullptr};
};

using New = void* (*)(std::size_t);
using NothrowNew = void* (*)(std::size_t, const std::nothrow_t&);
using Delete = void (*)(void*);
using SizedDelete = void (*)(void*, std::size_t);
using NothrowDelete = void (*)(void*, const std::nothrow_t&);

NextDefinition<New> nextNew("_Znwm"), nextNewArray("_Znam");
NextDefinition<NothrowNew> nextNothrowNew("_ZnwmRKSt9nothrow_t"), nextNothrowNewArray("_ZnamRKSt9nothrow_t");
NextDefinition<Delete> nextDelete("_ZdlPv"), nextDeleteArray("_ZdaPv");
NextDefinition<SizedDelete> nextSizedDelete("_ZdlPvm"), nextSizedDeleteArray("_ZdaPvm");
NextDefinition<NothrowDelete> nextNothrowDelete("_ZdlPvRKSt9nothrow_t"),
    nextNothrowDeleteArray("_ZdaPvRKSt9nothrow_t");

// A form the next definition builds on another of these is counted twice: what the trap's
// users ask is whether there was any.
void countAllocation() {
    if (trapCounting.load(std::memory_order_relaxed)) trapCounted.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void* operator new(std::size_t size) {
    countAllocation();
    return nextNew.get()(size);
}
void* operator new[](std::size_t size) {
    countAllocation();
    return nextNewArray.get()(size);
}
void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept {
    countAllocation();
    return nextNothrowNew.get()(size, tag);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    countAllocation();
    return nextNothrowNewArray.get()(size, tag);
}

void operator delete(void* p) noexcept { nextDelete.get()(p); }
void operator delete[](void* p) noexcept { nextDeleteArray.get()(p); }
void operator delete(void* p, std::size_t size) noexcept { nextSizedDelete.get()(p, size); }
void operator delete[](void* p, std::size_t size) noexcept { nextSizedDeleteArray.get()(p, size); }
void operator delete(void* p, const std::nothrow_t& tag) noexcept { nextNothrowDelete.get()(p, tag); }
void operator delete[](void* p, const std::nothrow_t& tag) noexcept { nextNothrowDeleteArray.get()(p, tag); }

void AllocationTrap::start() {
    trapCounted.store(0);
    trapCounting.store(true);
}

unsigned AllocationTrap::stop() {
    trapCounting.store(false);
    return trapCounted.load();
}
