#pragma once
// The road of a run from start to stop, as main walks it: the start-up checks, the
// platform's preparation, the generator and the monitor, the wait for the stop, the stop in
// its fixed order and the platform's restoration, with the exit status of each way out.
//
// The stop signals are received by an ordinary thread (stop_signals.h), which only asks for
// the run's stop (quit, expire). The stop's work (kill the loads and stop the generator,
// pause, stop the monitor, pause) runs once, on the thread that walks the road, after the
// stop is asked for by a signal or by the generator itself; so no object is used by two
// threads' shut-downs and none is used after it is deleted. The exit status of a stopped
// run is the one its stop recorded, and 1 on any way out once a setting the run changed could
// not be put back.
//
// The steps that reach the platform or start a thread are virtual, so tests drive the
// road with a step of their own (one that fails, one that records the order).
#include <memory>

class ZORCli;
class ZORGen;
class ZORMon;

// What main drives of the generator and of the monitor.
class RunThread {
public:
    virtual ~RunThread() = default;
    // 0 when the thread runs.
    virtual int execute() = 0;
    // 0 once the thread has ended.
    virtual int waitForDone() = 0;
    // Stops what the thread started and asks it to end.
    virtual void kill() = 0;
};

class RunRoad {
public:
    // The front end, and the pointers that name the generator and the monitor while they
    // exist (null otherwise).
    RunRoad(ZORCli& cli, ZORGen*& generator, ZORMon*& monitor);
    virtual ~RunRoad();
    RunRoad(const RunRoad&) = delete;
    RunRoad& operator=(const RunRoad&) = delete;

    // The program: its exit status.
    int main(int argc, char** argv);

    // A stop signal: asks for the run's stop (the signal number is not used). expire is the
    // run time's end: "Timer expired." is logged first, unless the run is stopped already.
    void quit(int signal);
    void expire(int signal);

    // Whether package 0 is a processor generation the tool supports; otherwise says which
    // processor it is not.
    bool checkValidCPU();
    // A progress line for long waits: up to five dots a second apart, then cleared, over
    // and over until the stop.
    void showRunning();

protected:
    // The steps, each as the program does it.
    virtual bool checkRoot();
    // The server held for the run (server_hold.h); false, after the line that says why, when
    // another run holds it or it cannot be held.
    virtual bool holdServer();
    virtual bool initLibrary();
    virtual bool prepare();
    virtual int allocKernelMemory();
    virtual void restore();
    // The platform library cleaned up, once, on every way out of main: never left to the
    // exit handlers, which may run after what it reaches is gone.
    virtual void releaseLibrary();
    virtual std::unique_ptr<RunThread> newGenerator();
    virtual std::unique_ptr<RunThread> newMonitor();

    ZORCli& m_cli;

private:
    // Start-up up to the ready platform and its reports: -1 to go on, else the exit
    // status. A stop during start-up skips what is left of it (reports, start line,
    // threads) and ends with the stop's status, the platform restored.
    int startUp(int argc, char** argv);
    // The inventory and the settings report, each left out once the run is stopped.
    void showReports();
    // The end of a start-up cut short by the stop: the platform restored, the stop's status.
    int stoppedStartUp();
    // The run itself, from the start line to the restored platform: the exit status.
    int run();
    // When the monitor cannot start: the generator's loads stopped, the platform restored.
    int monitorFailed();
    void stopThreads();

    ZORGen*& m_generatorName;
    ZORMon*& m_monitorName;
    std::unique_ptr<RunThread> m_generator;
    std::unique_ptr<RunThread> m_monitor;
};
