#pragma once
// Turns on, for the whole test program, the check that a package's records are sampled and
// read only under the package's lock: a missing lock fails the test that ran into it.
#include <gtest/gtest.h>

#include "package_locks.h"

inline void failUnheldPackageLock(unsigned package) {
    ADD_FAILURE() << "package " << package << " sampled without holding its lock";
}

inline const bool kPackageLocksChecked = [] {
    PackageLocks::setUnheldHandler(failUnheldPackageLock);
    return true;
}();
