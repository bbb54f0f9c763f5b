/*
 * A guard locks one package mutex and records it in the calling thread's slot, and aborts if that
 * thread already holds a package lock. The destructor clears the slot before unlocking. expectHeld
 * compares the slot with the package's mutex and calls the installed handler on a mismatch.
 */
#include "package_locks.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {
// The package lock the calling thread holds, if any.
thread_local const std::mutex* t_held = nullptr;
std::atomic<PackageLocks::UnheldHandler> g_unheld{nullptr};
}  // namespace

PackageLocks::Guard::Guard(std::mutex* lock) : m_lock(lock) {
    if (!m_lock) return;
    if (t_held) {
        std::fputs("zor: a package lock was taken while another is held\n", stderr);
        std::abort();
    }
    m_lock->lock();
    t_held = m_lock;
}

PackageLocks::Guard::Guard(Guard&& other) noexcept : m_lock(other.m_lock) { other.m_lock = nullptr; }

PackageLocks::Guard::~Guard() {
    if (!m_lock) return;
    t_held = nullptr;
    m_lock->unlock();
}

PackageLocks::Guard PackageLocks::lock(unsigned package) {
    // A package of 64 or more yields a guard that locks nothing, and heldByThisThread reports
    // false for it.
    return Guard(package < kMaxPackages ? &m_locks[package] : nullptr);
}

bool PackageLocks::heldByThisThread(unsigned package) const {
    return package < kMaxPackages && t_held == &m_locks[package];
}

void PackageLocks::setUnheldHandler(UnheldHandler handler) { g_unheld = handler; }

void PackageLocks::expectHeld(unsigned package) const {
    UnheldHandler handler = g_unheld;
    if (handler && package < kMaxPackages && !heldByThisThread(package)) handler(package);
}
