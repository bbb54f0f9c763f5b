#pragma once
// A robust process-shared mutex that lives in a file other processes share, and what its
// words say. A file can hold anything, so before a process waits on such a mutex it looks at
// the words through the C library's own layout of pthread_mutex_t on this platform (x86-64
// glibc): a wait on a lock word that names a thread which does not exist, or on a mutex of
// another kind, never ends.
#include <pthread.h>
#include <sys/types.h>

#include <string>

namespace SimRobustMutex {

// Lays the mutex out afresh: robust and process-shared. False when the library refuses.
bool init(pthread_mutex_t* mutex);

// Empty when the words are what such a mutex holds in use: its kind, spin and elision words
// those of a fresh one, a recursion count of 0 or 1, an owner word that is 0, a thread id
// or the library's mark of an inconsistent mutex, and a lock word that is 0, names a living
// thread other than the caller, or is marked dead by the kernel (the last two with or without
// the waiters' mark, which never stands alone). Otherwise why it cannot be waited on. The
// user count and the robust list's links may hold anything: only their writer reads them
// back.
std::string doubt(const pthread_mutex_t& mutex);

// The thread the lock word names as its holder (0: none), and whether a waiter has marked it.
pid_t holder(const pthread_mutex_t& mutex);
bool waitedOn(const pthread_mutex_t& mutex);

}  // namespace SimRobustMutex
