// The package locks: one holder per package, packages independent, never nested.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "package_locks.h"
#include "zorcli.h"

namespace {

TEST(PackageLocks, OneHolderPerPackageOthersIndependent) {
    PackageLocks locks;
    std::atomic<bool> gotOther{false}, gotSame{false};
    std::thread other;
    {
        // The guard from lock() holds the package until its scope ends.
        auto hold = locks.lock(0);
        EXPECT_TRUE(locks.heldByThisThread(0));
        EXPECT_FALSE(locks.heldByThisThread(1));
        other = std::thread([&] {
            EXPECT_FALSE(locks.heldByThisThread(0));
            {
                auto one = locks.lock(1);
                gotOther = true;
            }
            // Package 1 was free and is released before this point, so the thread holds no lock
            // when it asks for package 0. That keeps it from breaking the no-nesting rule.
            auto zero = locks.lock(0);  // waits for the holder
            gotSame = true;
        });
        while (!gotOther) std::this_thread::yield();
        // The 20 ms pause gives the other thread time to wrongly take package 0. Because it is
        // only timing, this can catch a broken lock but cannot prove a correct one.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(gotSame) << "package 0 was taken while held";
    }
    // The join only happens after the scope above has released package 0, because the thread is
    // blocked until then.
    other.join();
    EXPECT_TRUE(gotSame);
    EXPECT_FALSE(locks.heldByThisThread(0));
}

TEST(PackageLocks, MovedGuardReleasesOnce) {
    PackageLocks locks;
    {
        auto first = locks.lock(2);
        // Only the moved-to guard may release. If both guards released, package 2 could be freed
        // twice or freed early.
        auto second = std::move(first);
        EXPECT_TRUE(locks.heldByThisThread(2));
    }
    EXPECT_FALSE(locks.heldByThisThread(2));
    // If the lock were still held, this would block or count as nesting, so reaching the check
    // shows the single release worked.
    auto again = locks.lock(2);  // free again
    EXPECT_TRUE(locks.heldByThisThread(2));
}

TEST(PackageLocks, PackageOutsideTheTableIsNotLocked) {
    PackageLocks locks;
    // kMaxPackages is past the end of the table, so the guard holds nothing.
    auto none = locks.lock(PackageLocks::kMaxPackages);
    EXPECT_FALSE(locks.heldByThisThread(PackageLocks::kMaxPackages));
    auto zero = locks.lock(0);  // not nested: nothing was taken above
    EXPECT_TRUE(locks.heldByThisThread(0));
}

TEST(PackageLocksDeathTest, NestingEndsTheProgram) {
    // The death test runs in gtest's threadsafe style, which re-executes the test binary for the
    // dying statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    PackageLocks locks;
    // Taking package 1 while package 0 is held must end the program with this message, even though
    // the packages differ.
    EXPECT_DEATH(
        {
            auto zero = locks.lock(0);
            auto one = locks.lock(1);
        },
        "a package lock was taken while another is held");
}

TEST(PackageLocks, SettingsObjectHandsOutItsPackageLocks) {
    ZORCli z;
    {
        // The guard from ZORCli behaves like a PackageLocks guard: it holds only the package asked
        // for, until its scope ends.
        auto hold = z.lockPackage(1);
        EXPECT_TRUE(z.packageLockHeld(1));
        EXPECT_FALSE(z.packageLockHeld(0));
    }
    EXPECT_FALSE(z.packageLockHeld(1));
}

}  // namespace
