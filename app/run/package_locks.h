#pragma once
// One lock per package. The monitor, the run lines, the turbo check and the voltage ramp
// sample the same package records from different threads: the caller holds the package's
// lock across "sample, then read the results", so no reader sees a half-updated record and
// no sample cuts another's rate interval short between its sample and its reading. The lock
// also covers the values the processor model writes without a lock of its own (pkgDTS,
// pkgThermStatus) and the package's sampler records.
//
// Never nested: a thread holds at most one package lock at a time (taking a second one is
// a programming error and ends the program with a message), so no lock order can deadlock.
#include <cstdint>
#include <mutex>

class PackageLocks {
public:
    // Packages beyond this count are not locked (the package masks name 0 to 63).
    static constexpr unsigned kMaxPackages = 64;

    // Holds one package's lock for its lifetime.
    class Guard {
    public:
        Guard(Guard&& other) noexcept;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard();

    private:
        friend class PackageLocks;
        explicit Guard(std::mutex* lock);
        std::mutex* m_lock;
    };

    PackageLocks() = default;
    PackageLocks(const PackageLocks&) = delete;
    PackageLocks& operator=(const PackageLocks&) = delete;

    Guard lock(unsigned package);
    // Whether the calling thread holds this package's lock.
    bool heldByThisThread(unsigned package) const;

    // Where a package's records are sampled and read: calls the handler when the calling
    // thread does not hold the package's lock. No handler, no check; the test build installs
    // one, so that a lock taken away fails a test.
    using UnheldHandler = void (*)(unsigned package);
    static void setUnheldHandler(UnheldHandler handler);
    void expectHeld(unsigned package) const;

private:
    std::mutex m_locks[kMaxPackages];
};
