// The road from start to stop, driven with steps of the test's own: failing start-up
// steps and their exit statuses, the stop's order and pauses, stops asked for by signals,
// by the generator and during start-up, the status of every way out whose restore fails,
// and the processor gate.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "msr_numbers.h"
#include "run_road.h"
#include "stop_signals.h"
#include "text_count.h"
#include "wait_until.h"
#include "zorcli_sim_fixture.h"

namespace {

constexpr uint64_t kSecond = 1000000;

// What the road did, in order, with the run clock's sleep count at each step.
struct Trace {
    void add(const std::string& what, uint64_t slept = 0) {
        std::lock_guard<std::mutex> hold(lock);
        events.push_back(what);
        sleptAt.push_back(slept);
    }
    uint64_t sleptBefore(const std::string& what) const {
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i] == what) return sleptAt[i];
        return 0;
    }
    std::mutex lock;
    std::vector<std::string> events;
    std::vector<uint64_t> sleptAt;
};

class FakeThread : public RunThread {
public:
    FakeThread(const std::string& name, Trace& trace, RunStop& stop)
        : m_name(name), m_trace(trace), m_stop(stop) {}
    ~FakeThread() override { m_trace.add(m_name + ".delete"); }
    int execute() override {
        m_trace.add(m_name + ".execute");
        if (onExecute) onExecute();
        return executeResult;
    }
    int waitForDone() override {
        m_trace.add(m_name + ".wait");
        return 0;
    }
    void kill() override { m_trace.add(m_name + ".kill", m_stop.requestedSleepMicros()); }

    int executeResult = 0;
    std::function<void()> onExecute;

private:
    std::string m_name;
    Trace& m_trace;
    RunStop& m_stop;
};

class ScriptedRoad : public RunRoad {
public:
    explicit ScriptedRoad(ZORCli& cli) : RunRoad(cli, generatorName, monitorName) {}

    int run(std::vector<std::string> args) {
        std::vector<std::string> words = {"zor"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(&w[0]);
        argv.push_back(nullptr);
        // The road ignores SIGCHLD for the rest of the process, as the program wants it; the
        // tests after this one in the process still wait for their children.
        struct sigaction child;
        sigaction(SIGCHLD, nullptr, &child);
        testing::internal::CaptureStdout();
        int status = main(static_cast<int>(words.size()), argv.data());
        out = capturedStdout();
        sigaction(SIGCHLD, &child, nullptr);
        return status;
    }

    bool checkRoot() override { return true; }
    // Counted apart from the trace, as the release is.
    bool holdServer() override {
        ++holds;
        return holdResult;
    }
    bool prepare() override {
        trace.add("prepare");
        if (onPrepare) onPrepare();
        return RunRoad::prepare();
    }
    int allocKernelMemory() override {
        trace.add("alloc");
        if (onAlloc) onAlloc();
        return allocResult;
    }
    void restore() override {
        trace.add("restore", m_cli.runStop.requestedSleepMicros());
        RunRoad::restore();
    }
    // Counted apart from the trace: the library is the test's own.
    void releaseLibrary() override {
        ++released;
        stepsBeforeRelease = trace.events.size();
    }
    std::unique_ptr<RunThread> newGenerator() override {
        auto t = std::make_unique<FakeThread>("gen", trace, m_cli.runStop);
        t->executeResult = generatorResult;
        t->onExecute = onGenerator;
        return t;
    }
    std::unique_ptr<RunThread> newMonitor() override {
        auto t = std::make_unique<FakeThread>("mon", trace, m_cli.runStop);
        t->executeResult = monitorResult;
        t->onExecute = onMonitor;
        return t;
    }

    ZORGen* generatorName = nullptr;
    ZORMon* monitorName = nullptr;
    Trace trace;
    std::string out;
    int allocResult = 0;
    int released = 0;
    int holds = 0;
    bool holdResult = true;
    size_t stepsBeforeRelease = 0;
    int generatorResult = 0;
    int monitorResult = 0;
    std::function<void()> onPrepare, onAlloc, onGenerator, onMonitor;
};

using Events = std::vector<std::string>;

class RunRoadTest : public testing::Test {
protected:
    SimFrontEnd fe{"default"};
    ScriptedRoad road{fe.cli};
};

// One way through the road: what the test's steps do, the command line, and what must
// come of it: the exit status, the steps in order, the texts shown in this order and the
// texts never shown, and any further check.
struct RoadCase {
    const char* name;
    std::function<void(ScriptedRoad&, ZORCli&)> script;
    std::vector<std::string> args;
    int status;
    Events events;
    std::vector<std::string> shown;
    std::vector<std::string> notShown;
    std::function<void(ScriptedRoad&, ZORCli&)> check;
};

void PrintTo(const RoadCase& c, std::ostream* out) { *out << c.name; }

const Events kStoppedRun = {"prepare",  "alloc",    "gen.execute", "mon.execute", "gen.kill", "mon.kill",
                            "gen.wait", "mon.wait", "mon.delete",  "gen.delete",  "restore"};

// What a start-up that was stopped never shows, and the records its restoration released.
const std::vector<std::string> kStartUpTexts = {"System Info:", "started.", "Press <Ctrl-C>"};
void kNoRecordsLeft(ScriptedRoad&, ZORCli& cli) { EXPECT_EQ(cli.cpuData.size(), 0u) << "not restored"; }

const RoadCase kRoadCases[] = {
    {"KernelMemoryThatCannotBeMappedEndsTheStartUp",
     [](ScriptedRoad& road, ZORCli&) { road.allocResult = 1; },
     {"-q", "-ct", "5", "-mon"},
     1,
     {"prepare", "alloc", "restore"},
     {},
     {"started."},
     [](ScriptedRoad&, ZORCli& cli) {
         EXPECT_EQ(cli.cpuData.size(), 0u) << "the records stay after a failed start-up";
     }},
    {"GeneratorThatDoesNotStartEndsTheRun",
     [](ScriptedRoad& road, ZORCli&) { road.generatorResult = -1; },
     {"-ct", "5", "-mon", "-t", "5"},
     1,
     {"prepare", "alloc", "gen.execute", "gen.delete", "restore"},
     {"ZORgen startup failed.\n"},
     {"stopped."},
     nullptr},
    {"MonitorThatDoesNotStartHasTheLoadsStoppedBeforeThePlatformIsRestored",
     [](ScriptedRoad& road, ZORCli&) { road.monitorResult = -1; },
     {"-ct", "5", "-mon"},
     1,
     {"prepare", "alloc", "gen.execute", "mon.execute", "mon.delete", "gen.kill", "gen.wait", "gen.delete",
      "restore"},
     {"ZORmon startup failed.\n"},
     {},
     [](ScriptedRoad&, ZORCli& cli) {
         EXPECT_TRUE(cli.runStop.requested()) << "the generator's thread must see the stop";
     }},
    {"StopKillsTheGeneratorThenTheMonitorWithASecondAfterEachThenRestores",
     [](ScriptedRoad& road, ZORCli&) { road.onMonitor = [&road] { road.quit(SIGINT); }; },
     {"-ct", "5", "-mon"},
     0,
     kStoppedRun,
     {"ZOR started.", "\nPress <Ctrl-C> to stop.\n\n", "ZOR stopped."},
     {},
     [](ScriptedRoad& road, ZORCli&) {
         EXPECT_EQ(road.trace.sleptBefore("mon.kill") - road.trace.sleptBefore("gen.kill"), kSecond);
         EXPECT_GE(road.trace.sleptBefore("restore") - road.trace.sleptBefore("mon.kill"), kSecond);
     }},
    {"StopAskedForByTheGeneratorEndsTheRunWithItsStatus",
     [](ScriptedRoad& road, ZORCli& cli) { road.onGenerator = [&cli] { cli.runStop.request(1); }; },
     {"-q", "-ct", "5"},
     1,
     {"prepare", "alloc", "gen.execute", "gen.kill", "gen.wait", "gen.delete", "restore"},
     {},
     {},
     [](ScriptedRoad& road, ZORCli&) { EXPECT_EQ(road.holds, 1) << "a run holds its server once"; }},
    // Another run holds the server: nothing of this one may reach the platform or a log.
    {"ServerHeldByAnotherRunEndsTheRunBeforeItsLogsAndThePlatform",
     [](ScriptedRoad& road, ZORCli&) { road.holdResult = false; },
     {"-ct", "5", "-mon", "-log"},
     1,
     {},
     {},
     {"Command:", "Zorvane", "started."},
     [](ScriptedRoad& road, ZORCli& cli) {
         EXPECT_EQ(road.holds, 1);
         EXPECT_FALSE(cli.msgLog.is_open() || cli.monLog.is_open()) << "a log was opened";
     }},
    // A stop during start-up skips what is left of it: no report, no start line, no thread;
    // the platform is restored and the run ends with the stop's status.
    {"StopDuringThePreparationSkipsTheRestOfTheStartUp",
     [](ScriptedRoad& road, ZORCli&) { road.onPrepare = [&road] { road.quit(SIGINT); }; },
     {"-ct", "5", "-mon"},
     0,
     {"prepare", "restore"},
     {},
     kStartUpTexts,
     kNoRecordsLeft},
    {"StopDuringTheKernelMemorySkipsTheRestOfTheStartUp",
     [](ScriptedRoad& road, ZORCli&) { road.onAlloc = [&road] { road.quit(SIGINT); }; },
     {"-ct", "5", "-mon"},
     0,
     {"prepare", "alloc", "restore"},
     {},
     kStartUpTexts,
     kNoRecordsLeft},
    {"StopDuringThePreparationOfSystemInfoSkipsTheReport",
     [](ScriptedRoad& road, ZORCli&) { road.onPrepare = [&road] { road.quit(SIGINT); }; },
     {"-s"},
     0,
     {"prepare", "restore"},
     {},
     kStartUpTexts,
     kNoRecordsLeft},
    {"StopDuringStartUpEndsWithTheStopsStatus",
     [](ScriptedRoad& road, ZORCli& cli) { road.onPrepare = [&cli] { cli.runStop.request(3); }; },
     {"-q", "-ct", "5"},
     3,
     {"prepare", "restore"},
     {},
     {},
     nullptr},
    {"SystemInfoOnlyRestoresAndEndsWithoutKernelMemoryOrStartLine",
     nullptr,
     {"-s"},
     0,
     {"prepare", "restore"},
     {"System Info:"},
     {"started."},
     [](ScriptedRoad& road, ZORCli&) { EXPECT_EQ(road.holds, 1) << "-s did not hold the server"; }},
    // -s changes the platform at start-up too (thermal logs, counter controls).
    {"ServerHeldByAnotherRunEndsSystemInfoBeforeThePlatform",
     [](ScriptedRoad& road, ZORCli&) { road.holdResult = false; },
     {"-s"},
     1,
     {},
     {},
     {"Zorvane", "System Info:"},
     [](ScriptedRoad& road, ZORCli&) { EXPECT_EQ(road.holds, 1); }},
    {"RefusedOptionEndsBeforeThePlatformIsTouched",
     nullptr,
     {"-nosuch"},
     1,
     {},
     {"Invalid option: -nosuch"},
     {},
     [](ScriptedRoad& road, ZORCli&) {
         EXPECT_EQ(road.holds, 0) << "a refused command line held the server";
     }},
};

class RunRoadWays : public RunRoadTest, public testing::WithParamInterface<RoadCase> {};

TEST_P(RunRoadWays, EndsWithItsStatusStepsAndTexts) {
    const RoadCase& c = GetParam();
    if (c.script) c.script(road, fe.cli);
    EXPECT_EQ(road.run(c.args), c.status);
    EXPECT_EQ(road.trace.events, c.events);
    size_t from = 0;
    for (const std::string& text : c.shown) {
        const size_t at = road.out.find(text, from);
        EXPECT_NE(at, std::string::npos) << "'" << text << "' not shown, or not in its place:\n" << road.out;
        if (at != std::string::npos) from = at + text.size();
    }
    for (const std::string& text : c.notShown)
        EXPECT_EQ(road.out.find(text), std::string::npos) << "'" << text << "' shown:\n" << road.out;
    if (c.check) c.check(road, fe.cli);
}

// Processor 0's fixed-counter control, which the library programmed, cannot be written back:
// every way out that restores names it and ends with status 1; the others end as before.
TEST_P(RunRoadWays, RestoreThatFailsEndsWithStatusOne) {
    const RoadCase& c = GetParam();
    const bool restores = std::find(c.events.begin(), c.events.end(), "restore") != c.events.end();
    fe.server().faults().failMsrWrite(kFixedCtrl, 0);
    if (c.script) c.script(road, fe.cli);
    testing::internal::CaptureStderr();
    const int status = road.run(c.args);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, restores ? 1 : c.status);
    EXPECT_EQ(linesWith(err, "counter control MSR 0x38d not restored on processor 0: ").size(),
              restores ? 1u : 0u)
        << err;
}

INSTANTIATE_TEST_SUITE_P(Ways, RunRoadWays, testing::ValuesIn(kRoadCases),
                         [](const testing::TestParamInfo<RoadCase>& info) {
                             return std::string(info.param.name);
                         });

// The library is released on this way out too.
TEST(RunRoadInit, LibraryThatCannotInitialiseSaysInitFailedRestoresNothingAndIsReleased) {
    CZORLib lib;
    lib.setSources([] { return new FailingAccess("no access"); }, simHostCommand);
    ZORCli cli;
    cli.setLibrary(&lib);
    ScriptedRoad road(cli);
    testing::internal::CaptureStderr();
    EXPECT_EQ(road.run({"-q"}), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Contains(road.out, "ZOR: init failed.\n"));
    EXPECT_TRUE(road.trace.events.empty());
    EXPECT_EQ(road.released, 1);
}

// Signals sent to the whole process, as a terminal or kill(1) sends them; the road takes
// them on its own thread. Each is sent twice: the stop happens once.
class RunRoadSignals : public RunRoadTest, public testing::WithParamInterface<int> {
protected:
    // The road's exit status when the signal comes once the monitor runs.
    int runStoppedBySignal() {
        const int sig = GetParam();
        StopSignals::block();  // the sender thread too, so the signal reaches the road's thread
        std::thread sender;
        road.onMonitor = [&sender, sig] {
            sender = std::thread([sig] {
                ::kill(::getpid(), sig);
                ::usleep(300000);
                ::kill(::getpid(), sig);
            });
        };
        const int status = road.run({"-ct", "5", "-mon"});
        if (sender.joinable())
            sender.join();
        else
            ADD_FAILURE() << "the run ended before its monitor started";
        // The second signal may come once the road's signal thread has ended: it is taken here,
        // so that it never stops the next case's road at its start.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, sig);
        const struct timespec now = {0, 0};
        while (::sigtimedwait(&set, nullptr, &now) == sig) {
        }
        return status;
    }
};

TEST_P(RunRoadSignals, StopSignalStopsTheRunOnceWithStatusZero) {
    const int sig = GetParam();
    EXPECT_EQ(runStoppedBySignal(), 0);
    EXPECT_EQ(road.trace.events,
              (Events{"prepare", "alloc", "gen.execute", "mon.execute", "gen.kill", "mon.kill", "gen.wait",
                      "mon.wait", "mon.delete", "gen.delete", "restore"}));
    const bool timer = sig == SIGALRM;
    const size_t expired = road.out.find("Timer expired.");
    EXPECT_EQ(expired != std::string::npos, timer);
    if (timer) {
        EXPECT_LT(expired, road.out.find("ZOR stopped."));
        EXPECT_EQ(road.out.find("Timer expired.", expired + 1), std::string::npos);
    }
}

TEST_P(RunRoadSignals, StopSignalWithARestoreThatFailsEndsWithStatusOne) {
    fe.server().faults().failMsrWrite(kFixedCtrl, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(runStoppedBySignal(), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(linesWith(err, " not restored").size(), 1u) << err;
    EXPECT_EQ(road.trace.events.back(), "restore");
}

INSTANTIATE_TEST_SUITE_P(Signals, RunRoadSignals,
                         testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2),
                         [](const testing::TestParamInfo<int>& info) {
                             return "signal" + std::to_string(info.param);
                         });

TEST(RunRoadGate, OnlySupportedGenerationsPass) {
    struct Case {
        const char* profile;
        bool valid;
    };
    for (const Case& c : {Case{"cvt", true}, Case{"cvt_d", true}, Case{"cvt_fpga", true}, Case{"umb", true},
                          Case{"fmt", true}, Case{"ndl", true}, Case{"ndl_d", true}, Case{"qrv", true},
                          Case{"unsupported", false}}) {
        SCOPED_TRACE(c.profile);
        SimFrontEnd fe(c.profile);
        ScriptedRoad road(fe.cli);
        testing::internal::CaptureStdout();
        EXPECT_EQ(road.checkValidCPU(), c.valid);
        std::string out = capturedStdout();
        if (c.valid)
            EXPECT_EQ(out, "");
        else
            EXPECT_EQ(out, "Error: Unsupported Processor (0x000306F2).\n");
    }
}

// Every way out of main releases the library once, after the last step that uses it, so the
// exit handlers find nothing of the platform to clean up.
TEST(RunRoadRelease, EveryWayOutReleasesTheLibraryLast) {
    struct Case {
        const char* name;
        const char* profile;
        std::vector<std::string> args;
        std::function<void(ScriptedRoad&)> arrange;
        int status;
    };
    const Case cases[] = {
        {"refused option", "default", {"-nosuch"}, nullptr, 1},
        {"processor gate", "unsupported", {"-q", "-ct", "5"}, nullptr, 1},
        {"-s at the gate", "unsupported", {"-s"}, nullptr, 1},
        {"-s", "default", {"-s"}, nullptr, 0},
        {"kernel memory", "default", {"-q", "-ct", "5"}, [](ScriptedRoad& r) { r.allocResult = 1; }, 1},
        {"generator", "default", {"-q", "-ct", "5"}, [](ScriptedRoad& r) { r.generatorResult = -1; }, 1},
        {"monitor", "default", {"-q", "-mon"}, [](ScriptedRoad& r) { r.monitorResult = -1; }, 1},
        {"stopped run",
         "default",
         {"-q", "-mon"},
         [](ScriptedRoad& r) { r.onMonitor = [&r] { r.quit(SIGINT); }; },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimFrontEnd fe(c.profile);
        ScriptedRoad road(fe.cli);
        if (c.arrange) c.arrange(road);
        EXPECT_EQ(road.run(c.args), c.status);
        EXPECT_EQ(road.released, 1);
        EXPECT_EQ(road.stepsBeforeRelease, road.trace.events.size());
    }
}

TEST(RunRoadProgress, DotsASecondApartThenClearedUntilTheStop) {
    SimFrontEnd fe("default");
    ScriptedRoad road(fe.cli);
    RunStop& stop = fe.cli.runStop;
    bool twoCycles = false;
    std::thread stopper([&stop, &twoCycles] {
        // Two whole cycles of five seconds each, on the run's clock; stopped in any case, so a
        // road that never gets there fails instead of hanging.
        twoCycles = waitUntil([&stop] { return stop.requestedSleepMicros() >= 11 * kSecond; });
        stop.request(0);
    });
    testing::internal::CaptureStdout();
    road.showRunning();
    std::string out = capturedStdout();
    stopper.join();
    EXPECT_TRUE(twoCycles) << "the road never slept two cycles";
    const std::string cycle = ".....\r     \r";
    EXPECT_EQ(out.substr(0, 2 * cycle.size()), cycle + cycle);
}

}  // namespace
