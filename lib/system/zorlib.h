#pragma once
// The process-wide entry to the platform library: makes sure the MSR driver is present,
// collects the operating-system facts and builds the hardware model, then hands both out.
#include <memory>
#include <vector>

#include "osinfo.h"
#include "stop_check.h"
#include "systemstats.h"

class CZORLib {
public:
    CZORLib();
    ~CZORLib();
    CZORLib(const CZORLib&) = delete;
    CZORLib& operator=(const CZORLib&) = delete;

    // The one instance, created on first use (first called by the main thread, before any
    // other thread exists). The exit handlers never destroy it: the program releases it
    // before it ends, while everything the library reaches still exists.
    static CZORLib* GetZORLib();
    // Cleans the one instance up (the samplers' counter controls written back, the hardware
    // access closed) and deletes it; without one, nothing. A later GetZORLib makes a new one.
    static void release();

    // Once, at start-up: true when the hardware model was built. The host facts hold it
    // kHostFactsBound at most; a command they gave up on is named on standard error.
    bool Initialize(bool loadMsr, bool useFixedCounters);
    SystemStats* GetSystemStats() const { return systemStats; }

    // The low 16 bits of value as a signed 8.8 fixed-point number.
    static double from_88(unsigned value);

    // Where Initialize takes the hardware access and the shell commands from; empty
    // functions mean the build's own (tests choose others).
    void setSources(SystemStats::AccessFactory access, OSInfo::CommandRunner commands);
    // The run's stop, looked at by Initialize between the host-fact commands and while one
    // runs: a stop during start-up does not wait for them; the platform's own waits watch it
    // too, until the library is deleted. Null (the default): never stopped.
    void setStop(const StopCheck* stop);

    SystemStats* systemStats = nullptr;
    OSInfo* osInfo = nullptr;
    std::vector<char*> modprobeArgs;
    bool debug = false;
    bool driverLoaded = false;

private:
    void checkLoadMsr();

    static CZORLib* _instance;
    SystemStats::AccessFactory accessSource;
    OSInfo::CommandRunner commandSource;
    const StopCheck* stopCheck = nullptr;
    bool initialized = false;
};

CZORLib* GetZORLib();
