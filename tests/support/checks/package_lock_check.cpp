// Linked into every test program: the check that a package's records are sampled only under
// the package's lock is on, so a lock taken away fails the test that ran into it.
#include <gtest/gtest.h>

#include "package_locks.h"

namespace {

void failUnheldPackageLock(unsigned package) {
    ADD_FAILURE() << "package " << package << " sampled without holding its lock";
}

const bool g_checked = (PackageLocks::setUnheldHandler(failUnheldPackageLock), true);

}  // namespace
