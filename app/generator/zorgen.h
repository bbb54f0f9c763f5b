#pragma once
// The load generator: one object made by main when a test is chosen. It owns the launcher
// of every workload process, the start word the peak-power kernels wait at, and the one
// generator thread that runs the chosen tests. Its test operations are static members,
// spread over files named zorgen_<topic>.cpp.
//
// Launches go through m_workload only from a thread that lives until the run's stop (see
// workload.h): a workload process dies when the thread that forked it ends. So the
// generator thread is never cancelled and never ends while its loads run: every sleep and
// wait of it goes through the run's stop, and where it has nothing left to do it waits for
// the stop (or for its loads to be gone).
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "start_word.h"
#include "workload.h"

class ZORCli;
struct _WORKLOAD_DATA;

class ZORGen {
public:
    // Stores the front end and opens the launcher for this run (a generator is a run).
    explicit ZORGen(ZORCli* cli);
    // Stops and joins a thread still running (the run's stop, then the join), then unmaps
    // the start word (pmax_sync goes back to null). Signals no process of its own accord.
    ~ZORGen();
    ZORGen(const ZORGen&) = delete;
    ZORGen& operator=(const ZORGen&) = delete;

    // Maps the start word, asks for confirmation before the overclocked test (2), starts
    // the generator thread. 0 when the thread runs; -1 on every failure (no thread).
    int execute();
    // Joins the generator thread: 0, or the join's error number after "zorgen thread wait
    // error" with the system's reason. Safe beside kill() and when called again.
    int waitForDone();
    // The generator's part of the run's stop, from ordinary thread context (never a signal
    // handler): requests the run's stop, kills every workload process and refuses further
    // launches, lets the generator thread end and joins it, kills anything it launched
    // meanwhile, stops the FPGA loads when an FPGA test ran, and undoes the voltage offsets
    // of test 2. Does nothing when called again; harmless after the thread has ended.
    void kill();

    // Maps the start word (read/write, shared): 0, or -1 after "pmax init error." with the
    // system's reason on standard error. Must run before the first launch.
    int initPmax();
    // The start word's value, stored atomically (0 holds the barrier kernels, 1 releases).
    static void setStartWord(int32_t value) { m_startWord.set(value); }
    static int32_t startWord() { return m_startWord.get(); }
    // The peak-power release and the burst after it: sleeps `heldMicros` of the run's clock,
    // asks `burst` for the burst time in microseconds (the cycle draws it and shows its
    // countdown there, before the store), sets the start word to 1 and sleeps the burst time.
    // The calling thread is at real-time priority from before the first sleep until the
    // second one ends (release_priority.h): it stores the moment the pre-release time is
    // over even with every processor loaded, and the store is followed by nothing but the
    // burst sleep, which gives the processor back at once to the load it displaced. True
    // when the run's stop came first (during the pre-release sleep the word stays 0); the
    // priority is restored on every path.
    static bool releaseAndBurst(uint64_t heldMicros, const std::function<uint64_t()>& burst);

    static std::string parseCPUTestName(int test);
    static std::string parseMEMTestName(int test);
    // Pmax.app's text depends on the settings' avx.
    static std::string parseCPUPowerLevel(int test, unsigned level);

    // The generator thread's body: platform options, idle snapshots, then the memory, FPGA
    // and processor tests in that order. The argument is not used.
    static void* ZORGenFunc(void* unused);

    // The test operations. Each returns 0 when its loads were started; a non-zero result
    // ends the generator's work (its loads live on until the run's stop).
    // Processor tests 1 to 7: the selected kernel on every selected slot; the first call of
    // a generator also reports the configuration and the run data.
    static int runCPUTest();
    // The memory test: one memory worker on every selected slot of the selected packages,
    // the configuration and skip lines, then the run data. Always 0.
    static int runMEMTest();
    // The FPGA test: the load bitstream and one worker for every selected card. Always 0.
    static int runFPGATest();
    // The FPGA part of the run's stop, after the workers were killed (killing them alone
    // leaves the cards loaded): when an FPGA test ran, every card of the list is stopped,
    // selected or not.
    static void stopFPGATest();
    // Processor test 8 for one instruction type (1 to 3; any other type, and QRV, -1).
    static int turboCheckTest(int type);

    // The memory worker, called in a pinned workload process with the process's own copy
    // of the record; it sweeps its buffer for ever while runFlag is not negative.
    static void MEMTestFunc(_WORKLOAD_DATA* data);
    // The FPGA worker, in an unpinned workload process: sets the card's load elements for
    // the level and waits until it is killed.
    static void FPGATestFunc(int device, int level);

    // The operations the generator thread dispatches to: the members above, unless a test
    // puts recording ones in their place.
    struct TestOps {
        int (*cpu)();
        int (*mem)();
        int (*fpga)();
        int (*turbo)(int type);
    };
    static const TestOps kRealTestOps;
    static TestOps testOps;

    static ZORCli* m_zorcli;
    static CWorkload m_workload;

private:
    // The tests in their order: memory, FPGA, then the processor test.
    static void runTests(unsigned preRelease, unsigned burst, unsigned idle);
    // The end of every path of the generator thread: with loads of its own still running
    // it waits for the run's stop (their lives end with the thread's), and once the stop is
    // requested it kills them itself.
    static void finish();
    // The not-implemented exit: the message, then the run's stop with status 1.
    static void notImplemented();
    // Processor tests 6 and 7: launch held at the start word, release, kill, pause, again.
    static void runPeakPowerCycle(unsigned preRelease, unsigned burst, unsigned idle);
    // Joins the thread once, whoever asks first; later callers find it joined.
    int joinOnce();

    pthread_t m_thread{};
    bool m_threadCreated = false;
    bool m_joined = false;
    std::mutex m_joinLock;
    std::atomic<bool> m_killed{false};

    static StartWord m_startWord;
    // Set once the first processor-test launch of this generator has reported.
    static bool m_cpuReported;
};
