// The generator's start word: mapped read/write and shared before any launch, seen by the
// kernels' test in every child forked afterwards, gone with the generator.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "kernel_memory_fixture.h"
#include "pmax_sync.h"
#include "zorgen.h"

namespace {

TEST(StartWord, SharedReadWriteAndGoneWithTheGenerator) {
    uint64_t word = 0;
    {
        ZORGen gen(nullptr);
        ASSERT_EQ(gen.initPmax(), 0);
        word = reinterpret_cast<uint64_t>(pmax_sync);
        ASSERT_NE(word, 0u);
        EXPECT_EQ(mappingAt(word).perms, "rw-s");
        EXPECT_EQ(ZORGen::startWord(), 0);
        EXPECT_EQ(_sync_test(), 0);

        // A child forked after the mapping waits at the word until the parent sets it.
        pid_t child = fork();
        if (child == 0) {
            for (int i = 0; i < 5000; ++i) {
                if (_sync_test()) _exit(0);
                usleep(1000);
            }
            _exit(1);
        }
        ASSERT_GT(child, 0);
        usleep(20000);
        ZORGen::setStartWord(1);
        EXPECT_EQ(_sync_test(), 1);
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ZORGen::setStartWord(0);
        EXPECT_EQ(_sync_test(), 0);
    }
    EXPECT_EQ(pmax_sync, nullptr);
    EXPECT_EQ(mappingAt(word).perms, "");
}

}  // namespace
