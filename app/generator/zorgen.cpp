// The generator object: its start (start word, the overclock confirmation, the thread), the
// join, and its part of the run's stop.
#include "zorgen.h"

#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>

#include "test_catalogue.h"
#include "zorcli.h"

ZORCli* ZORGen::m_zorcli = nullptr;
CWorkload ZORGen::m_workload;
StartWord ZORGen::m_startWord;
bool ZORGen::m_cpuReported = false;
const ZORGen::TestOps ZORGen::kRealTestOps = {&ZORGen::runCPUTest, &ZORGen::runMEMTest, &ZORGen::runFPGATest,
                                              &ZORGen::turboCheckTest};
ZORGen::TestOps ZORGen::testOps = ZORGen::kRealTestOps;

namespace {

constexpr int kCpuTestNTDP = CPU_TEST_NTDP;
// How often the confirmation looks at the run's stop while it waits for a key.
constexpr int kAnswerPollMs = 100;

// The answer to the overclock question: characters are read one at a time straight from
// the descriptor, so the rest of the typed line stays unread. Everything but Y or N (either
// case) is skipped; end of input, a read error or the run's stop is a refusal.
bool overclockConfirmed(RunStop& stop) {
    fputs("\nnTDP test will overclock the Core & CLM voltages, are you sure (Y/N)? \n", stdout);
    fflush(stdout);
    char answer = 'N';
    while (!stop.requested()) {
        pollfd in = {STDIN_FILENO, POLLIN, 0};
        int ready = poll(&in, 1, kAnswerPollMs);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        char c = 0;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        c = char(toupper(static_cast<unsigned char>(c)));
        if (c == 'Y' || c == 'N') {
            answer = c;
            break;
        }
    }
    fputs("\n\n", stdout);
    fflush(stdout);
    return answer == 'Y';
}

}  // namespace

ZORGen::ZORGen(ZORCli* cli) {
    m_zorcli = cli;
    m_cpuReported = false;
    m_workload.setModel(cli ? cli->model() : nullptr);
    m_workload.open();
}

ZORGen::~ZORGen() {
    // No thread may outlive the object it works for: a running one is stopped and joined.
    if (m_threadCreated && m_zorcli) {
        m_zorcli->runStop.request(RunStop::kNormalStatus);
        joinOnce();
    }
    m_startWord.unmap();
}

int ZORGen::initPmax() {
    if (!m_startWord.map()) {
        perror("pmax init error.");
        return -1;
    }
    return 0;
}

int ZORGen::execute() {
    if (!m_zorcli || m_threadCreated) return -1;
    if (initPmax() != 0) return -1;
    if (m_zorcli->ct == kCpuTestNTDP && !overclockConfirmed(m_zorcli->runStop)) return -1;
    int rc = pthread_create(&m_thread, nullptr, &ZORGen::ZORGenFunc, nullptr);
    if (rc != 0) {
        errno = rc;
        perror("zorgen thread create error");
        return -1;
    }
    m_threadCreated = true;
    return 0;
}

int ZORGen::joinOnce() {
    std::lock_guard<std::mutex> guard(m_joinLock);
    if (!m_threadCreated || m_joined || pthread_equal(pthread_self(), m_thread)) return 0;
    int rc = pthread_join(m_thread, nullptr);
    if (rc == 0) m_joined = true;
    return rc;
}

int ZORGen::waitForDone() {
    int rc = joinOnce();
    if (rc != 0) {
        errno = rc;
        perror("zorgen thread wait error");
    }
    return rc;
}

void ZORGen::kill() {
    if (m_killed.exchange(true)) return;
    ZORCli* z = m_zorcli;
    if (z) z->runStop.request(RunStop::kNormalStatus);
    // Closing kills every load and refuses later launches; a launch racing with it either
    // finished and is killed here or is refused, so no load escapes and no second sweep is
    // needed once the thread has ended.
    m_workload.close();
    // The thread's sleeps and waits return at the stop: the join is short, and afterwards no
    // ramp step or FPGA start can follow the restores below.
    joinOnce();
    if (!z) return;
    stopFPGATest();
    if (z->ct == kCpuTestNTDP) z->underClock(z->cpuMask);
}

std::string ZORGen::parseCPUTestName(int test) { return cpuTestName(test); }

std::string ZORGen::parseMEMTestName(int test) { return memTestName(test); }

std::string ZORGen::parseCPUPowerLevel(int test, unsigned level) {
    return cpuPowerLevelText(test, level, m_zorcli ? m_zorcli->avx : 0);
}
