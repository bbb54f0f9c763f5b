#include "sim/sim_robust_mutex.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

// The words are read through glibc's x86-64 layout (struct __pthread_mutex_s); another C
// library or platform lays the mutex out otherwise and does not build here.
static_assert(sizeof(pthread_mutex_t) == 40, "x86-64 glibc's pthread_mutex_t");
static_assert(offsetof(__pthread_mutex_s, __lock) == 0, "the lock word comes first");

namespace {

// The lock word: the holder's thread id in its low 30 bits, then the kernel's robust bits.
constexpr unsigned kTidMask = 0x3FFFFFFF;
constexpr unsigned kOwnerDied = 0x40000000;
constexpr unsigned kWaiters = 0x80000000u;
// The owner word's marks: taken over from a dead holder and not yet made consistent; released
// without being made consistent, after which nobody can take it.
constexpr int kInconsistent = 0x7FFFFFFF;
constexpr int kNotRecoverable = 0x7FFFFFFE;
// The largest thread id the kernel hands out (its limit for 64-bit systems).
constexpr int kMaxTid = 4 * 1024 * 1024;

// The words other processes change while this one reads them.
template <class T>
T loaded(const T& w) {
    return __atomic_load_n(&w, __ATOMIC_RELAXED);
}

const __pthread_mutex_s& fresh() {
    static const pthread_mutex_t mutex = [] {
        pthread_mutex_t m;
        SimRobustMutex::init(&m);
        return m;
    }();
    return mutex.__data;
}

bool alive(pid_t tid) { return kill(tid, 0) == 0 || errno == EPERM; }

std::string hex(unsigned v) {
    char text[16];
    snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

}  // namespace

bool SimRobustMutex::init(pthread_mutex_t* mutex) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    const int rc = pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return rc == 0;
}

std::string SimRobustMutex::doubt(const pthread_mutex_t& mutex) {
    const __pthread_mutex_s& m = mutex.__data;
    const __pthread_mutex_s& f = fresh();
    if (loaded(m.__kind) != f.__kind || loaded(m.__spins) != f.__spins || loaded(m.__elision) != f.__elision)
        return "its lock is not a robust process-shared mutex (kind " + hex(unsigned(loaded(m.__kind))) + ")";
    if (loaded(m.__count) > 1)
        return "its lock holds a recursion count of " + std::to_string(loaded(m.__count));
    const int owner = loaded(m.__owner);
    if (owner == kNotRecoverable) return "its lock was left unrecoverable by a holder that died";
    if (owner < 0 || (owner > kMaxTid && owner != kInconsistent))
        return "its lock names owner " + hex(unsigned(owner)) + ", which is no thread";
    const unsigned lock = unsigned(loaded(m.__lock));
    const pid_t tid = pid_t(lock & kTidMask);
    if (lock & kOwnerDied)
        return tid == 0 ? "" : "its lock word " + hex(lock) + " is marked dead but names a holder";
    // Waiters mark only a word that names a holder, alive or marked dead: the holder's unlock
    // clears the whole word. Marked with none, nobody ever releases it.
    if (tid == 0) return lock == 0 ? "" : "its lock word " + hex(lock) + " marks waiters but names no holder";
    if (tid > kMaxTid) return "its lock is held by thread " + std::to_string(tid) + ", which cannot exist";
    if (tid == gettid()) return "its lock is held by this very thread, which has not taken it";
    if (alive(tid)) return "";
    // The kernel marks a dead holder's lock before its thread id is gone: a word that still
    // names it was never released.
    if (unsigned(loaded(m.__lock)) != lock) return "";
    return "its lock is held by thread " + std::to_string(tid) + ", which no longer exists";
}

pid_t SimRobustMutex::holder(const pthread_mutex_t& mutex) {
    const unsigned lock = unsigned(loaded(mutex.__data.__lock));
    return lock & kOwnerDied ? 0 : pid_t(lock & kTidMask);
}

bool SimRobustMutex::waitedOn(const pthread_mutex_t& mutex) {
    return (unsigned(loaded(mutex.__data.__lock)) & kWaiters) != 0;
}
