// The test settings report: the settings the run will use, one label and value per line.
#include "report_format.h"
#include "zorcli.h"

using report::decimal;
using report::hex;
using report::yesNo;

// Each row pairs a label with its formatted value. Rows marked fpgaOnly print only when
// fpgaPresent is set, and the rest always print, in table order. The int32_t casts print the
// signed settings, so an all-ones value shows as -1.
void ZORCli::showTestSettings() {
    struct Row {
        const char* label;
        std::string value;
        bool fpgaOnly;
    };
    // An empty logName puts the placeholder in the prefix and in both file names.
    const std::string prefix = logName.empty() ? "<timestamp>" : logName;
    // The extension follows csvEnabled: with logName run1 and CSV on, the message file reads
    // run1_, then msgLogTag, then .csv.
    const std::string extension = csvEnabled ? ".csv" : ".txt";
    // ct, mt, ft, avx and the Pmax times are the signed settings.
    const Row rows[] = {
        {"CPU Test Selected:", decimal(int32_t(ct)), false},
        {"MEM Test Selected:", decimal(int32_t(mt)), false},
        {"FPGA Test Selected:", decimal(int32_t(ft)), true},
        {"CPU Mask:", hex(cpuMask), false},
        {"CPU Core Mask:", hex(cpuCoreMask), false},
        {"CPU Thread Mask:", hex(cpuThreadMask), false},
        {"MEM Mask:", hex(memMask), false},
        {"MEM Core Mask:", hex(memCoreMask), false},
        {"MEM Thread Mask:", hex(memThreadMask), false},
        {"FPGA Mask:", hex(fpgaMask), true},
        {"Core Power Level:", decimal(cp), false},
        {"Memory Power Level:", decimal(mp), false},
        {"FPGA Power Level:", decimal(fp), true},
        {"Turbo Enabled:", yesNo(coreTurboOption), false},
        {"AVX Test Level:", decimal(int32_t(avx)), false},
        {"Pmax Pre-sync:", decimal(int32_t(s1)) + " ms", false},
        {"Pmax Post-sync:", decimal(int32_t(s2)) + " ms", false},
        {"Pmax Idle:", decimal(int32_t(s0)) + " ms", false},
        {"Run Time:", decimal(runTime) + (runTime > 0 ? " sec" : " (Forever)"), false},
        {"ZOR Mon CPU Mask:", hex(monCPUMask), false},
        {"ZOR Mon Core Mask:", hex(monCoreMask), false},
        {"ZOR Mon MEM Mask:", hex(monMEMMask), false},
        {"ZOR Mon FPGA Mask:", hex(monFPGAMask), true},
        {"ZOR Mon Filter Mask:", hex(filterMask), false},
        {"ZOR Mon Update Interval:", decimal(interval) + " usec", false},
        {"ZOR Mon Long Level:", decimal(longLevel), false},
        {"ZOR Mon Timestamp:", yesNo(timestamp), false},
        {"Log Enabled:", yesNo(logEnabled), false},
        {"Log Directory:", logDir, false},
        {"Log File Prefix:", prefix, false},
        {"Log Message File:", prefix + "_" + msgLogTag + extension, false},
        {"Log Monitor File:", prefix + "_" + monLogTag + extension, false},
        {"CSV Enabled:", yesNo(csvEnabled), false},
        {"ZOR Driver Loaded:", yesNo(driverLoaded), false},
    };
    // Every row is built in full before the banner, including Run Time, which shows (Forever)
    // instead of sec for any run time that is not above 0.
    logZORMsg(report::banner(" ZOR Current Settings: "));
    for (const Row& row : rows)
        if (!row.fpgaOnly || fpgaPresent) logZORMsg(report::valueLine(row.label, row.value));
    logZORMsg("\n");
}
