// The road from start to stop.
#include "run_road.h"

#include <signal.h>
#include <sys/time.h>

#include <cstdio>
#include <iostream>

#include "server_hold_door.h"
#include "stop_signals.h"
#include "zorcli.h"
#include "zorgen.h"
#include "zorlib.h"
#include "zormon.h"

namespace {

constexpr int kFailed = 1;
constexpr int kGoOn = -1;
constexpr uint64_t kSecond = 1000000;

// The generator or the monitor, named by its global pointer while it exists.
template <class Part>
class NamedThread : public RunThread {
public:
    NamedThread(Part*& name, ZORCli& cli) : m_name(name) { m_name = new Part(&cli); }
    ~NamedThread() override {
        delete m_name;
        m_name = nullptr;
    }
    int execute() override { return m_name->execute(); }
    int waitForDone() override { return m_name->waitForDone(); }
    void kill() override { m_name->kill(); }

private:
    Part*& m_name;
};

// One-shot, the first expiry one microsecond after the run time.
void armTimer(uint32_t seconds) {
    struct itimerval timer = {};
    timer.it_value.tv_sec = seconds;
    timer.it_value.tv_usec = 1;
    setitimer(ITIMER_REAL, &timer, nullptr);
}

void disarmTimer() {
    struct itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
}

}  // namespace

RunRoad::RunRoad(ZORCli& cli, ZORGen*& generator, ZORMon*& monitor)
    : m_cli(cli), m_generatorName(generator), m_monitorName(monitor) {}

RunRoad::~RunRoad() = default;

bool RunRoad::checkRoot() { return m_cli.isRoot(); }

bool RunRoad::holdServer() {
    const ServerHold hold = platformHoldServer();
    if (hold.outcome == ServerHold::Outcome::Held) return true;
    std::cout.flush();
    std::cerr << serverHoldRefusal(hold) << std::endl;
    return false;
}

bool RunRoad::initLibrary() {
    CZORLib* lib = m_cli.library();
    lib->debug = m_cli.debugMode;
    // Before anything reaches the platform past the hold: a stop ends the host-fact commands
    // and, on the simulated server, any wait for its state file's locks.
    lib->setStop(&m_cli.runStop);
    if (!lib->Initialize(true, m_cli.useQUIB)) return false;
    // A model without a package has nothing to run on.
    SystemStats* model = lib->GetSystemStats();
    return model && model->packageCount() > 0 && model->cpuStats(0);
}

bool RunRoad::prepare() { return m_cli.init(); }

int RunRoad::allocKernelMemory() { return m_cli.allocCPUTestMemory(); }

void RunRoad::restore() { m_cli.quit(); }

void RunRoad::releaseLibrary() { CZORLib::release(); }

std::unique_ptr<RunThread> RunRoad::newGenerator() {
    return std::make_unique<NamedThread<ZORGen>>(m_generatorName, m_cli);
}

std::unique_ptr<RunThread> RunRoad::newMonitor() {
    return std::make_unique<NamedThread<ZORMon>>(m_monitorName, m_cli);
}

int RunRoad::main(int argc, char** argv) {
    StopSignals::block();
    m_cli.toolName = "ZOR";
    m_cli.setDefaults();
    // From here on a stop signal is taken: one during start-up ends start-up.
    StopSignals signals([this](int sig) { sig == SIGALRM ? expire(sig) : quit(sig); });
    if (!signals.running()) return kFailed;
    int status = startUp(argc, argv);
    if (status == kGoOn) {
        status = run();
        disarmTimer();
    }
    // A setting left changed fails the run, whichever way it ended.
    if (m_cli.settingLeftChanged()) status = kFailed;
    releaseLibrary();
    return status;
}

int RunRoad::startUp(int argc, char** argv) {
    ZORCli& z = m_cli;
    const RunStop& stop = z.runStop;
    if (!checkRoot()) return kFailed;
    if (z.parseCmdLine(argc, argv) < 0) return kFailed;
    if (stop.requested()) return stop.status();
    // Every run from here on may change the platform, -s too (its start-up clears logs and
    // programs counters): it holds the server before it opens a log or reaches a register,
    // so a run refused for another's hold leaves both untouched.
    if (!holdServer() || (!z.systemInfoOnly && z.startLogs() < 0)) return kFailed;
    z.showVersion();
    if (!initLibrary()) {
        std::cout << z.toolName << ": init failed." << std::endl;
        return kFailed;
    }
    // From here on every way out restores (before init the restore changes nothing).
    if (stop.requested()) return stoppedStartUp();
    if (!checkValidCPU() || !prepare()) {
        restore();
        return kFailed;
    }
    z.driverLoaded = z.library()->driverLoaded;
    if (z.systemInfoOnly) {
        showReports();
        restore();
        return stop.status();
    }
    if (stop.requested()) return stoppedStartUp();
    if (allocKernelMemory() != 0) {
        restore();
        return kFailed;
    }
    // Ended workload processes leave no zombies.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGCHLD, &ignore, nullptr);
    if (!z.quietMode) showReports();
    if (stop.requested()) return stoppedStartUp();
    return kGoOn;
}

void RunRoad::showReports() {
    if (!m_cli.runStop.requested()) m_cli.showHWInfo();
    if (!m_cli.runStop.requested()) m_cli.showTestSettings();
}

int RunRoad::stoppedStartUp() {
    restore();
    return m_cli.runStop.status();
}

int RunRoad::run() {
    ZORCli& z = m_cli;
    z.logZORMsgTime(z.toolName + " started.");
    if (z.runTime == 0) std::cout << "\nPress <Ctrl-C> to stop.\n" << std::endl;
    if (z.generatorWanted && !z.runStop.requested()) {
        m_generator = newGenerator();
        if (m_generator->execute() != 0) {
            z.logZORMsg("ZORgen startup failed.\n");
            m_generator.reset();
            restore();
            return kFailed;
        }
    }
    if ((z.zormon || z.logEnabled) && !z.runStop.requested()) {
        m_monitor = newMonitor();
        if (m_monitor->execute() != 0) return monitorFailed();
        if (z.logEnabled) z.logZORMsg("\nLog is running in background...\n");
    }
    z.logZORMsg("\n");
    // The run time counts from the moment both threads run.
    if (z.runTime > 0) armTimer(z.runTime);

    z.runStop.waitForStop();
    disarmTimer();
    stopThreads();
    if (m_generator) m_generator->waitForDone();
    if (m_monitor) m_monitor->waitForDone();
    // The stop is in, so the poll's one sleep ends at once.
    while (!z.runStop.sleepFor(kSecond)) {
    }

    z.logZORMsg("\n");
    z.logZORMsgTime(z.toolName + " stopped.");
    z.logZORMsg("\n");
    m_monitor.reset();
    m_generator.reset();
    restore();
    return z.runStop.status();
}

int RunRoad::monitorFailed() {
    ZORCli& z = m_cli;
    z.logZORMsg("ZORmon startup failed.\n");
    m_monitor.reset();
    // The loads must not outlive the run, nor run on a restored platform.
    z.runStop.request(kFailed);
    if (m_generator) {
        m_generator->kill();
        m_generator->waitForDone();
        m_generator.reset();
    }
    restore();
    return kFailed;
}

// Once, after the stop: the loads and the generator first, then the monitor, each followed
// by a second's pause.
void RunRoad::stopThreads() {
    RunStop& stop = m_cli.runStop;
    if (m_generator) {
        m_generator->kill();
        stop.pauseFor(kSecond);
    }
    if (m_monitor) {
        m_monitor->kill();
        stop.pauseFor(kSecond);
    }
}
