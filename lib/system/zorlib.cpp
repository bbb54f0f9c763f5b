#include "zorlib.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "msr_driver.h"
#include "stop_watch_door.h"

// A plain pointer: no exit handler destroys what it points to.
CZORLib* CZORLib::_instance = nullptr;

namespace {
char kModprobePath[] = "/sbin/modprobe";
char kMsrModule[] = "msr";
}  // namespace

CZORLib::CZORLib() : modprobeArgs{kModprobePath, kMsrModule, nullptr} {}

CZORLib::~CZORLib() {
    if (stopCheck) platformWatchStop(nullptr);
    delete osInfo;
    osInfo = nullptr;
    delete systemStats;
    systemStats = nullptr;
    modprobeArgs.clear();
}

CZORLib* CZORLib::GetZORLib() {
    if (!_instance) _instance = new CZORLib();
    return _instance;
}

void CZORLib::release() {
    delete _instance;
    _instance = nullptr;
}

CZORLib* GetZORLib() { return CZORLib::GetZORLib(); }

void CZORLib::setStop(const StopCheck* stop) {
    stopCheck = stop;
    platformWatchStop(stop);
}

void CZORLib::setSources(SystemStats::AccessFactory access, OSInfo::CommandRunner commands) {
    accessSource = std::move(access);
    commandSource = std::move(commands);
}

void CZORLib::checkLoadMsr() { platformLoadMsrDriver(modprobeArgs.data()); }

bool CZORLib::Initialize(bool loadMsr, bool useFixedCounters) {
    // Built once: a second call answers as the first did instead of leaking a second model.
    if (systemStats) return initialized;
    if (loadMsr) checkLoadMsr();

    osInfo = new OSInfo(commandSource, stopCheck);
    osInfo->detectInfo();
    // Said once; the facts it gave up on show as unknown and the run goes on.
    const std::string notice = osInfo->giveUpNotice();
    if (!notice.empty()) fprintf(stderr, "%s\n", notice.c_str());

    systemStats = accessSource ? new SystemStats(accessSource) : new SystemStats();
    systemStats->setDebug(debug);
    if (!systemStats->initialize(loadMsr, useFixedCounters)) {
        fprintf(stderr, "System init failed: %s\n", systemStats->error().c_str());
        return false;
    }
    driverLoaded = systemStats->isDriverLoaded();
    initialized = true;
    return true;
}

double CZORLib::from_88(unsigned value) { return static_cast<int16_t>(value & 0xFFFF) / 256.0; }
