#pragma once
// The front end's one object: the settings the options fill, the run-state flags the
// threads share, the per-package records, the sample records and the two logs. The
// FPGA card list and operations are part of it.
//
// Its operations are spread over zorcli_*.cpp files in the folder of their subsystem; each
// group below names its file. Every thread reaches the run's stop, the package locks and
// the hardware model through this object.
#include <atomic>
#include <functional>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "cpudata.h"
#include "fpgautil.h"
#include "kernel_memory.h"
#include "log_file.h"
#include "monhdr.h"
#include "package_locks.h"
#include "run_stop.h"
#include "settings_left.h"

struct CPUExtSamples;
struct MEMExtSamples;
class MEMUtil;
class CPUUtil;
class CZORLib;
class SystemStats;
class OSInfo;

// The kind of device a run line is about; its prefix is "CPU", "MEM" or "FPGA" (any other
// value: no prefix). Typed, so that any other int is a value the type holds.
enum DEVICE_TYPE : int { DEVICE_CPU = 0, DEVICE_MEM = 1, DEVICE_FPGA = 2 };

// The power kernels' memory, process-wide, written once by allocCPUTestMemory and constant
// afterwards (app/generator/zorcli_test_memory.cpp).
extern uint64_t half_segment_size;  // 0x500000: the segment is twice this
extern uint64_t round_address;      // the power of two in the middle of the segment
extern uint64_t segment_base;       // round_address - half_segment_size
extern uint64_t aux;                // the auxiliary page

class ZORCli : public FPGAUtil {
public:
    ZORCli();
    // With the FPGA cards of a chosen device layer (tests); messages to standard output.
    explicit ZORCli(FPGAUtil::LayerFactory fpgaLayer);
    ~ZORCli();
    ZORCli(const ZORCli&) = delete;
    ZORCli& operator=(const ZORCli&) = delete;

    // ---- app/cli
    // Settings (zorcli.cpp)
    void setDefaults();

    // The hardware model and the host facts (zorcli.cpp): the process's library facade
    // (GetZORLib()) unless a test points this object at a library it built itself.
    void setLibrary(CZORLib* lib) { m_lib = lib; }
    CZORLib* library() const;
    SystemStats* model() const;
    OSInfo* hostInfo() const;
    // The package's samplers; null when the model holds no such package.
    CPUUtil* cpuStats(unsigned pkg) const;
    MEMUtil* memStats(unsigned pkg) const;

    // Command line, help text and version banner (zorcli_options.cpp, zorcli_usage.cpp).
    // The parse opens nothing: a refused command line leaves every file as it was.
    int parseCmdLine(int argc, char** argv);
    void usage();
    void showVersion();

    // Message and monitor logs (zorcli_logs.cpp). startLogs opens them when -log asks for
    // them and logs the parsed command line: -1 when they cannot be opened.
    int startLogs();
    int createLogDir();
    int createLogFiles();
    void logZORMsg(const std::string& text);
    void logZORMsgTime(const std::string& text);
    void logZORMon(const std::string& text);
    void logZORMonHeader(const std::string& text);  // the column header: once in a CSV log

    // Small helpers (zorcli_util.cpp)
    void msleep(unsigned ms);
    void trim(std::string& text);
    std::string delExtraSpaces(const std::string& text);
    uint64_t bitPosVal(unsigned n);

    // ---- app/run
    // Start-up checks (zorcli_startup.cpp)
    bool isRoot();

    // Run preparation and shut-down (zorcli_run_init.cpp, zorcli_run_quit.cpp)
    bool init();
    void quit();

    // One sample of a package into its records, by the groups of filterMask
    // (zorcli_sample.cpp). The caller holds the package's lock (lockPackage) across the
    // sample and its reading of the results. A package the model does not hold is not
    // sampled.
    void sampleCPU(unsigned pkg);
    void sampleMEM(unsigned pkg);

    // Core turbo and uncore maximum ratio: saved by init, set by the generator, restored by
    // quit (zorcli_turbo.cpp); the processor wake-up latency hold (zorcli_cstate.cpp).
    void saveCoreTurbo();
    void saveUncoreRatio();
    void setCoreTurbo(bool enable, uint64_t mask);
    void setUncoreRatio(int ratio, uint64_t mask);
    void restoreCoreTurbo();
    void restoreUncoreRatio();
    // Settings left as they are (zorcli_settings_left.cpp). A package's setting that the run
    // leaves alone or could not make or undo: one line, never suppressed, on standard error
    // beside the hardware access's own report, and in the message log.
    void reportSetting(unsigned pkg, const std::string& text);
    // The places whose write-back failed, read back once every write-back is done. Those
    // left other than found are named once in such a line: "<what> not restored on
    // processors 1, 5: <why>; value left: <value>", one line per value left, naming the
    // places (of `unit`) unless they are all `tried` places of the package; the run then ends
    // with status 1, whichever way it ends. Those that read back as found are not named.
    void reportNotRestored(unsigned pkg, const std::string& what, const std::string& why,
                           const std::vector<SettingLeft>& left, size_t tried = 1,
                           const std::string& unit = "processor");
    // Whether a setting was named so since the defaults were set.
    bool settingLeftChanged() const { return m_settingLeftChanged; }
    int controlCState(int latency);
    double findTurboRange(unsigned pkg, unsigned n);

    // Run and status lines (zorcli_run_lines.cpp) and the idle/running snapshots
    // (zorcli_snapshots.cpp).
    void showRunMessage(DEVICE_TYPE dev, unsigned n, std::string text);
    void showCPURunStatus(unsigned n, std::string name, std::string status);
    void showMEMRunStatus(unsigned n, std::string name, std::string status);
    void showFPGARunStatus(unsigned n, std::string name, std::string status);
    void showCPURunData(unsigned n, std::string tag);
    void showMEMRunData(unsigned n, std::string tag);
    void showFPGARunData(unsigned n, std::string tag);
    void showAllCPUIdleData();
    void showAllCPURunData();
    void showAllMEMIdleData();
    void showAllMEMRunData();
    void showAllFPGAIdleData();
    void showAllFPGARunData();

    // The run's stop (run_stop.cpp): every sleep and wait of the run's threads goes through
    // it; stopRequested below reads and sets the same stop.
    RunStop runStop;
    // The package locks (package_locks.cpp).
    PackageLocks::Guard lockPackage(unsigned pkg) { return m_packageLocks.lock(pkg); }
    bool packageLockHeld(unsigned pkg) const { return m_packageLocks.heldByThisThread(pkg); }
    void expectPackageLock(unsigned pkg) const { m_packageLocks.expectHeld(pkg); }

    // ---- app/generator
    // Kernel and test memory (zorcli_test_memory.cpp)
    int allocCPUTestMemory(kernelmem::MapFunction mapper = kernelmem::systemMap);
    bool allocMEMTestMemory(unsigned pkg, unsigned core, unsigned thread, unsigned long len);
    bool allocPmemTestMemory(const char* dir, unsigned pkg, unsigned core, unsigned thread,
                             unsigned long len);

    // Voltage offset ramp of processor test 2 (zorcli_overclock.cpp)
    void overClock(uint64_t mask);
    void underClock(uint64_t mask);
    // Test seam: runs inside a ramp step, between its stop check and its writes, with the
    // ramp lock held.
    std::function<void()> rampStepHook;

    // ---- app/report
    // Test settings report (zorcli_settings_report.cpp)
    void showTestSettings();
    // Hardware inventory (zorcli_inventory.cpp) and its sections: system and processor
    // (zorcli_inventory.cpp), memory (zorcli_inventory_memory.cpp), hub and FPGA
    // (zorcli_inventory_hub.cpp).
    void showHWInfo();
    void showSystemSection();
    void showCPUSection(unsigned pkg);
    void showMEMSection(unsigned pkg);
    void showPCHSection();
    void showFPGASection();
    // Persistent-memory DIMM block (zorcli_nvdimm_report.cpp)
    void showNVdimmInfo(MEMUtil* util, int mc, int ch, int slot);
    std::string decodeNVdimmDevice(unsigned id);
    std::string decodeNVdimmSpeed(unsigned code);

    // ---- app/monitor
    // Column headers (zorcli_header.cpp) and the screen-mode summary
    // (zorcli_screen_header.cpp)
    void showHeader();
    void showWideHeader();
    void showScreenModeHeader();

    // Fields, in declaration order.
    bool timestamp;
    bool debugMode;
    StopFlag stopRequested{runStop};  // the run's stop as a flag: true once requested
    bool csvEnabled;
    bool useQUIB;
    bool wideFormat;
    bool noDash;
    bool screenMode;
    bool noAutoWrap;
    bool quietMode;
    bool fpgaPresent;
    bool systemInfoOnly;
    bool noClear;
    bool allcore;
    bool driverLoaded;
    bool logEnabled;
    bool noHeading;
    std::string logDir;
    std::string logName;
    std::string msgLogTag;
    std::string monLogTag;
    bool zormon;
    bool generatorWanted;
    uint64_t monCPUMask;
    uint64_t monCoreMask;
    uint64_t monMEMMask;
    uint64_t monFPGAMask;
    uint32_t filterMask;
    uint32_t runTime;
    uint64_t interval;
    uint32_t longLevel;
    uint32_t sampleIndex;
    std::vector<CCPUData> cpuData;
    bool fpgaTestRan;
    bool norestore;
    bool coreTurboOption;
    bool nopvp;
    bool uncoreRatioOption;
    int32_t coreTurboVal;
    int32_t uncoreRatioVal;
    int32_t avx;
    int32_t s1;
    int32_t s2;
    int32_t s0;
    uint64_t cpuMask;
    uint64_t memMask;
    uint64_t fpgaMask;
    uint64_t cpuCoreMask;
    uint64_t memCoreMask;
    uint64_t cpuThreadMask;
    uint64_t memThreadMask;
    uint32_t cp;
    uint32_t mp;
    uint32_t fp;
    uint32_t ct;
    uint32_t mt;
    uint32_t ft;
    std::vector<CPUExtSamples*> cpuSamples;
    std::vector<MEMExtSamples*> memSamples;
    uint32_t socketCount;
    std::string toolName;
    std::string separator;
    std::string emptyCell;
    bool ndlOrQrv;
    bool supportedGen;
    std::atomic<bool> overclocked;  // set by the ramp (generator), cleared by the stop
    LogFile monLog;
    LogFile msgLog;

    // The monitor columns, shared by the header printers and the row writers.
    static MonHdrEntry m_monHdr[MON_HDR_COLUMNS];

private:
    CZORLib* m_lib = nullptr;      // null: the process's facade
    std::string m_commandLine;     // the parsed command line, as startLogs logs it
    bool m_screenCleared = false;  // screen mode clears the console once, then only homes
    PackageLocks m_packageLocks;
    // Held by a voltage ramp step across "stop checked, offsets written" and by underClock.
    std::mutex m_rampLock;
    // Set by reportNotRestored, cleared by setDefaults.
    std::atomic<bool> m_settingLeftChanged{false};
    // Each channel writes one message as one piece, whichever thread sends it.
    std::mutex m_msgLock;
    std::mutex m_monLock;
    // The message log's side of a message; the caller holds m_msgLock.
    void writeMsgLog(const std::string& text);
    void writeMon(const std::string& text, bool header);
};
