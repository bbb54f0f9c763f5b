#pragma once
// The logical processors this machine has online: no test loads more than these.
#include <unistd.h>

inline unsigned machineCpus() { return unsigned(sysconf(_SC_NPROCESSORS_ONLN)); }
