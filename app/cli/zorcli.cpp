// Construction, defaults and destruction of the front end's settings object.
#include "zorcli.h"

#include <iostream>
#include <utility>

#include "access_report.h"
#include "monfilter.h"
#include "systemstats.h"
#include "telemetry.h"
#include "zorlib.h"

// The FPGAUtil base is default-built, so the build's own device layer is used and messages go to
// standard output.
ZORCli::ZORCli() : socketCount(0), ndlOrQrv(false), supportedGen(false), overclocked(false) { setDefaults(); }

// The injected factory replaces the device layer, while messages still go to std::cout.
ZORCli::ZORCli(FPGAUtil::LayerFactory fpgaLayer)
    : FPGAUtil(std::move(fpgaLayer), std::cout),
      socketCount(0),
      ndlOrQrv(false),
      supportedGen(false),
      overclocked(false) {
    setDefaults();
}

ZORCli::~ZORCli() {
    accessreport::clearSink(this);  // no failure line reaches the logs as they close
    // Message log first.
    if (msgLog.is_open()) msgLog.close();
    if (monLog.is_open()) monLog.close();
}

// Every accessor below goes through here: the library set in m_lib if there is one, or GetZORLib()
// otherwise.
CZORLib* ZORCli::library() const { return m_lib ? m_lib : GetZORLib(); }

SystemStats* ZORCli::model() const { return library()->GetSystemStats(); }

OSInfo* ZORCli::hostInfo() const { return library()->osInfo; }

CPUUtil* ZORCli::cpuStats(unsigned pkg) const {
    SystemStats* stats = model();
    // Without a system model the per-package lookups give nullptr rather than dereferencing it.
    return stats ? stats->cpuStats(pkg) : nullptr;
}

MEMUtil* ZORCli::memStats(unsigned pkg) const {
    SystemStats* stats = model();
    return stats ? stats->memStats(pkg) : nullptr;
}

// Both constructors call this, so every option field starts from the same values before parsing
// overwrites any of them.
void ZORCli::setDefaults() {
    timestamp = false;
    debugMode = false;
    stopRequested = false;
    m_settingLeftChanged = false;
    csvEnabled = false;
    useQUIB = false;
    wideFormat = false;
    noDash = false;
    screenMode = false;
    noAutoWrap = false;
    quietMode = false;
    fpgaPresent = false;
    systemInfoOnly = false;
    noClear = false;
    allcore = false;
    driverLoaded = false;
    logEnabled = false;
    noHeading = false;
    logDir = "/root/zor/log";
    logName.clear();
    msgLogTag = "zormsg";
    monLogTag = "zormon";
    zormon = false;
    generatorWanted = false;
    monCPUMask = 0xffffffffULL;
    monCoreMask = ~0ULL;
    monMEMMask = 0xffffffffULL;
    monFPGAMask = 0xffffULL;
    filterMask = MON_F_CPU_ROWS | MON_F_MEM_TEMP;  // all but bandwidth, persistent memory, chipset and cards
    runTime = 0;
    interval = 1000000;
    longLevel = 0;
    sampleIndex = 0;
    fpgaTestRan = false;
    norestore = false;
    coreTurboOption = false;
    nopvp = false;
    uncoreRatioOption = false;
    coreTurboVal = 0;
    uncoreRatioVal = 0;
    avx = 1;
    // These defaults lie inside the ranges the -s1, -s2 and -s0 rows accept (0..60000, 0..300000
    // and 0..60000).
    s1 = 5000;
    s2 = 3000;
    s0 = 2000;
    cpuMask = 0xffffULL;
    memMask = 0xffffULL;
    fpgaMask = 0xffffULL;
    cpuCoreMask = ~0ULL;
    memCoreMask = ~0ULL;
    cpuThreadMask = 0xffULL;
    memThreadMask = 0xffULL;
    // 100 is the top of the 50, 60 ... 100 levels that the Level check accepts for -cp, -mp and
    // -fp.
    cp = 100;
    mp = 100;
    fp = 100;
    // 0 selects no test, and MarkGenerator starts the generator only for a test above 0, so by
    // default nothing is generated.
    ct = 0;
    mt = 0;
    ft = 0;
}
