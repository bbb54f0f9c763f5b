#pragma once
// The load generator's workload processes: forks them, has each pin itself to one logical
// processor (FPGA workers stay unpinned) and call its worker, and kills them all at once.
//
// What holds for every workload process:
// - It dies with the tool: the child asks for SIGKILL when its parent dies. The kernel
//   sends that signal when the *thread* that forked the child ends, not the process, so
//   launch only from a thread that lives until the run's stop (the generator thread must
//   not end while its loads run; it waits for the stop instead).
// - It runs none of the tool's signal handlers: the stop signals are back at their
//   defaults and every signal is unblocked before the worker starts, so a terminal Ctrl-C
//   that reaches the whole process group ends the loads too.
// - It is signalled only through a pidfd taken right after the fork, never by a bare
//   process id that the system may have handed to another process meanwhile.
// - Standard output and error are flushed before each fork; a child ends with _exit.
//
// Launches and stops are serialised: a launch that races with a stop either finishes and
// is killed by it or starts after it. After close() no launch starts until open().
// Not for use from signal handlers: call the stops from ordinary thread context.
#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <vector>

class SystemStats;
struct _WORKLOAD_DATA;

class CWorkload {
public:
    using Worker = void (*)();
    using WorkerU64 = uint64_t (*)(uint64_t, uint64_t, uint64_t);
    using WorkerData = void (*)(_WORKLOAD_DATA*);
    using WorkerKernel = void (*)(void*, void*, void*);
    using WorkerI2 = void (*)(int, int);

    // Kept in the parent, beside the process id; -1 when the system gave no handle.
    struct Process {
        pid_t pid;
        int pidfd;
    };

    CWorkload();
    // Closes the handles; signals no process.
    ~CWorkload();
    CWorkload(const CWorkload&) = delete;
    CWorkload& operator=(const CWorkload&) = delete;

    // Pinned launches: (package ordinal, logical-thread ordinal of the package, worker
    // arguments, worker). In the parent: the child's process id, or -1 when none started.
    int launchCoreWorkloadFunc(unsigned pkg, unsigned thread, Worker worker);
    int launchCoreWorkloadFunc(unsigned pkg, unsigned thread, uint64_t a, uint64_t b, uint64_t c,
                               WorkerU64 worker);
    int launchCoreWorkloadFunc(unsigned pkg, unsigned thread, _WORKLOAD_DATA* data, WorkerData worker);
    int launchCoreWorkloadFunc(unsigned pkg, unsigned thread, void* a, void* b, void* c, WorkerKernel worker);
    // Unpinned: worker(a, b).
    int launchWorkloadFuncI2(int a, int b, WorkerI2 worker);
    // The sibling stress tools, pinned, their command word on standard input.
    int launchCoreWorkload(unsigned pkg, unsigned thread, unsigned level, bool first, bool second);
    int launchMemoryWorkload(unsigned pkg, unsigned thread, unsigned level);

    // SIGKILL to every listed process, then waits until every one is gone, reaps them and
    // empties the list: what follows (the restore of the platform) never finds a load still
    // running. A process not gone after exitWaitMs is named on standard output and left.
    // Later launches go ahead (peak-power rounds, turbo steps).
    void stopAllProcesses();
    // The run's stop: refuses every later launch, then stopAllProcesses().
    void close();
    // Allows launches again (a new generator, a new run).
    void open();

    std::vector<pid_t> processIds() const;
    // How many listed processes have not ended (an ended one stays listed until a stop);
    // one without a handle counts as running.
    size_t runningCount() const;
    // The model whose processor numbering the pinned launches use; null means the
    // process's library facade.
    void setModel(SystemStats* model) { m_model = model; }

    // Where the sibling tools are installed (tests point them elsewhere).
    static const char* coreToolPath;
    static const char* memoryToolPath;
    // The signal of a stop (tests send one a process can outlast) and how long a stop
    // waits for the processes to be gone (10 s).
    static int stopSignal;
    static int exitWaitMs;

private:
    // The operating-system processor of a package's logical-thread ordinal; a number that
    // cannot be pinned (-1 as unsigned) when the model has none.
    unsigned osProcessor(unsigned pkg, unsigned thread) const;
    // Forks a child that pins itself to os (unless !pinned) and calls body(context).
    int spawn(bool pinned, unsigned os, void (*body)(const void*), const void* context);
    // spawn() with a callable (its captures stay valid in the child's copy of the frame).
    template <class Call>
    int spawnCall(bool pinned, unsigned os, const Call& call);
    int launchTool(const char* path, unsigned pkg, unsigned thread, const char* const* words, int count);

    mutable std::mutex m_lock;
    std::vector<Process> m_procs;
    bool m_closed = false;
    SystemStats* m_model = nullptr;
};
