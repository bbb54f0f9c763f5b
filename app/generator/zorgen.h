#pragma once
// The load generator: one object made by main when a test is chosen. It owns the launcher
// of every workload process and the start word the peak-power kernels wait at. Its test
// operations are static members, spread over files named zorgen_<topic>.cpp.
//
// Launches go through m_workload only from a thread that lives until the run's stop (see
// workload.h): a workload process dies when the thread that forked it ends.
#include <cstdint>
#include <string>

#include "start_word.h"
#include "workload.h"

class ZORCli;
struct _WORKLOAD_DATA;

class ZORGen {
public:
    // Stores the front end and opens the launcher for this run (a generator is a run).
    explicit ZORGen(ZORCli* cli);
    // Unmaps the start word (pmax_sync goes back to null). Signals no process.
    ~ZORGen();
    ZORGen(const ZORGen&) = delete;
    ZORGen& operator=(const ZORGen&) = delete;

    // Maps the start word (read/write, shared): 0, or -1 after "pmax init error." with the
    // system's reason on standard error. Must run before the first launch.
    int initPmax();
    // The start word's value, stored atomically (0 holds the barrier kernels, 1 releases).
    static void setStartWord(int32_t value) { m_startWord.set(value); }
    static int32_t startWord() { return m_startWord.get(); }

    static std::string parseCPUTestName(int test);
    static std::string parseMEMTestName(int test);
    // Pmax.app's text depends on the settings' avx.
    static std::string parseCPUPowerLevel(int test, unsigned level);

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

    static ZORCli* m_zorcli;
    static CWorkload m_workload;

private:
    static StartWord m_startWord;
};
