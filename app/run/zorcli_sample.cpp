// One sample of a package into the front end's records, by the groups of filterMask, so a
// column group that is filtered away costs no register reads.
#include "cpuutil.h"
#include "memutil.h"
#include "monfilter.h"
#include "zorcli.h"

void ZORCli::sampleCPU(unsigned pkg) {
    CPUUtil* util = cpuStats(pkg);
    if (!util || pkg >= cpuSamples.size() || !cpuSamples[pkg]) return;
    expectPackageLock(pkg);
    CPUExtSamples& ext = *cpuSamples[pkg];
    if (filterMask & MON_F_POWER) {
        util->samplePkgPower(ext);
        util->sampleCPUVoltage(ext);
        ext.vid = *util->packageVID();
    }
    if (filterMask & MON_F_THERMAL) {
        util->sampleCPUTemp(ext);
        ext.temperature = *util->packageTemperature();
        ext.dts = *util->packageDTS();
    }
    if (filterMask & MON_F_FREQ) {
        util->sampleCPUFreq(ext);
        util->sampleCPUUtil(ext);
        util->sampleCoreIPC(ext);
    }
    if (filterMask & MON_F_CSTATE) util->sampleCStatesResidency(ext);
}

void ZORCli::sampleMEM(unsigned pkg) {
    MEMUtil* util = memStats(pkg);
    if (!util || pkg >= memSamples.size() || !memSamples[pkg]) return;
    expectPackageLock(pkg);
    MEMExtSamples& ext = *memSamples[pkg];
    if (filterMask & MON_F_MEM_TEMP) {
        util->sampleDramPower(&ext.dramPower);
        util->sampleDimmTemp(ext.dimmTemp);
        if (util->isMXBPlatform()) util->sampleMXBTemp(ext.mxbTemp);
    }
    if (filterMask & MON_F_MEM_BW) util->sampleMCBandwidth(ext);
}
