// The memory worker in a process of its own: its allocation failure, and its pre-fill
// and endless rounds over an aligned buffer.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>
#include <fstream>
#include <string>

#include "memtest_recorder.h"
#include "memtest_worker.h"
#include "zorgen.h"

namespace {

struct ChildResult {
    std::string out;  // what the child wrote to the pipe
    int status = -1;
};

// Runs body in a forked child whose standard output is a pipe; the child ends with
// status 3 if body returns.
template <class Body>
ChildResult inChild(Body body) {
    ChildResult r;
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return r;
    }
    fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        body();
        _exit(3);
    }
    close(fds[1]);
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    if (pid < 0) {
        ADD_FAILURE() << "fork";
        return r;
    }
    waitpid(pid, &r.status, 0);
    return r;
}

// Leaves the process only `room` more bytes of address space than it has now.
void limitAddressSpace(std::uint64_t room) {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    rlimit lim;
    lim.rlim_cur = lim.rlim_max = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) + room;
    setrlimit(RLIMIT_AS, &lim);
}

TEST(MemTestWorkerProcess, AFailedAllocationPrintsOnceAndEndsWith255) {
    const struct {
        std::uint64_t memSize;
        const char* line;
    } cases[] = {
        {104857600, "MEMTEST: Memory allocation failed (MemSize= 104857664).\n"},
        // Beyond 32 bits the size is printed whole.
        {5ull << 30, "MEMTEST: Memory allocation failed (MemSize= 5368709184).\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.memSize);
        const ChildResult r = inChild([&] {
            limitAddressSpace(32u << 20);
            _WORKLOAD_DATA d;
            d.memSize = c.memSize;
            ZORGen::MEMTestFunc(&d);
        });
        EXPECT_EQ(r.out, c.line);
        ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
        EXPECT_EQ(WEXITSTATUS(r.status), 255);
    }
}

// In the child: every pass goes to the pipe with what the buffer held after it; the
// child ends after `stopAfter` passes.
struct Report {
    memrec::Pass pass;
    bool bufferHolds;  // each element starts with the fill value, the rest untouched (zero)
};
int g_stopAfter = 0;
const std::uint8_t* g_fill = nullptr;

void reportPass(const memrec::Pass& p) {
    const auto* b = static_cast<const std::uint8_t*>(p.buffer);
    bool holds = true;
    for (std::uint64_t e = 0; e < p.count; ++e)
        for (std::uint64_t i = 0; i < p.stride; ++i)
            holds = holds && b[e * p.stride + i] == (i < 16 ? g_fill[i] : 0);
    const Report r{p, holds};
    if (write(STDOUT_FILENO, &r, sizeof r) != sizeof r) _exit(4);
    if (static_cast<int>(memrec::passes().size()) >= g_stopAfter) _exit(0);
}

TEST(MemTestWorkerProcess, PreFillsThenSweepsRoundsForEver) {
    static const std::uint8_t ones[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    static const std::uint8_t block[16] = {0x38, 0x50, 0xA7, 0x5F, 0x7E, 0xF8, 0x21, 0x19,
                                           0xE4, 0x46, 0x58, 0x76, 0x06, 0xEE, 0x8F, 0xC0};
    const std::string round100 = " R W1 R W1 W1 W1 W1 W1 W1 W1";
    const std::string round70 = " Rd W2d Rd W2d W2d W2d W2d W2d W2d W2d";
    const struct {
        int mode, pattern, pwrLevel;
        std::uint64_t delay;
        const std::uint8_t* fill;
        std::string passes;  // pre-fill, then two rounds or three single-pass rounds
    } cases[] = {
        {2, 1, 100, 0, ones, "W1" + round100 + round100},
        {2, 2, 70, 700, block, "W2" + round70 + round70},
        {1, 1, 90, 50, ones, "W1d W1d W1d"},  // writing only: no pre-fill
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " level " << c.pwrLevel);
        _WORKLOAD_DATA d;
        d.memSize = 64 * 10 + 32;  // a part element at the end is not swept
        d.mode = c.mode;
        d.pattern = c.pattern;
        d.pwrLevel = c.pwrLevel;
        std::vector<std::string> tokens;
        for (std::size_t i = 0, j; i < c.passes.size(); i = j + 1) {
            j = c.passes.find(' ', i);
            if (j == std::string::npos) j = c.passes.size();
            tokens.push_back(c.passes.substr(i, j - i));
        }
        const ChildResult r = inChild([&] {
            memrec::reset(true);
            memrec::onPass() = reportPass;
            g_stopAfter = static_cast<int>(tokens.size());
            g_fill = c.fill;
            runMemTestWorker(d, memrec::loops());
        });
        ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << "status " << r.status;
        ASSERT_EQ(r.out.size(), tokens.size() * sizeof(Report));
        const auto* reports = reinterpret_cast<const Report*>(r.out.data());
        std::vector<memrec::Pass> passes;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            const Report& rep = reports[i];
            passes.push_back(rep.pass);
            SCOPED_TRACE(testing::Message() << "pass " << i);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(rep.pass.buffer) % 64, 0u);
            EXPECT_EQ(rep.pass.buffer, reports[0].pass.buffer);
            EXPECT_EQ(rep.pass.count, 10u);
            EXPECT_EQ(rep.pass.stride, 64u);
            EXPECT_EQ(rep.pass.delay, i == 0 && c.mode != 1 ? 0 : c.delay);
            if (rep.pass.kind == '2') {
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(rep.pass.block) % 16, 0u);
                EXPECT_EQ(rep.pass.block, reports[0].pass.block);
            }
            EXPECT_TRUE(rep.bufferHolds);
        }
        EXPECT_EQ(memrec::sequence(passes), c.passes);
    }
}

}  // namespace
