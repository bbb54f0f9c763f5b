#pragma once
// The front end's one object: the settings the options fill, the run-state flags the
// threads share, the per-package records, the sample records and the two logs. The
// FPGA card list and operations are part of it.
// Its operations are spread over zorcli_*.cpp files, one purpose each.
#include <atomic>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "cpudata.h"
#include "fpgautil.h"
#include "monhdr.h"

class CPUExtSamples;
class MEMExtSamples;

class ZORCli : public FPGAUtil {
public:
    ZORCli();
    ~ZORCli();
    ZORCli(const ZORCli&) = delete;
    ZORCli& operator=(const ZORCli&) = delete;

    // Settings (zorcli.cpp)
    void setDefaults();

    // Command line, help text and version banner (zorcli_options.cpp, zorcli_usage.cpp)
    int parseCmdLine(int argc, char** argv);
    void usage();
    void showVersion();

    // Message and monitor logs (zorcli_logs.cpp)
    int createLogDir();
    int createLogFiles();
    void logZORMsg(const std::string& text);
    void logZORMsgTime(const std::string& text);
    void logZORMon(const std::string& text);

    // Fields, in declaration order.
    bool timestamp;
    bool debugMode;
    std::atomic<bool> stopRequested;  // set from a signal handler, polled by other threads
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
    bool overclocked;
    std::ofstream monLog;
    std::ofstream msgLog;

    // The monitor columns, shared by the header printers and the row writers.
    static MonHdrEntry m_monHdr[MON_HDR_COLUMNS];

private:
    // Each channel writes one message as one piece, whichever thread sends it.
    std::mutex m_msgLock;
    std::mutex m_monLock;
};
