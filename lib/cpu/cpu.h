#pragma once
// The model of one processor package: identification read once at construction and
// register-level accessors for frequency, turbo, uncore, power, energy, thermal,
// counter, residency and identification registers of the package, a core or a thread.
#include <cstdint>
#include <string>

#include "cpuid.h"

class IMSR;
class CPUTopology;
struct CPUGeneration;

// The fields of a thermal status word (bits 31:0 of the package's or a core's thermal status
// register): the events now, the sticky log bit of each, and the digital thermal sensor's
// readout in degrees below the TCC activation temperature.
struct ThermalStatusWord {
    uint32_t word = 0;

    uint32_t throttle() const { return bit(0); }
    uint32_t throttleLog() const { return bit(1); }
    uint32_t prochot() const { return bit(2); }
    uint32_t prochotLog() const { return bit(3); }
    uint32_t criticalTemp() const { return bit(4); }
    uint32_t criticalTempLog() const { return bit(5); }
    uint32_t powerLimit() const { return bit(10); }  // package only
    uint32_t powerLimitLog() const { return bit(11); }
    uint32_t pmax() const { return bit(12); }  // package only
    uint32_t pmaxLog() const { return bit(13); }
    uint32_t dts() const { return (word >> 16) & 0x7Fu; }  // bits 22:16

    uint32_t bit(unsigned n) const { return (word >> n) & 1u; }
};

class CPU {
public:
    enum CStates {
        CORE_C1 = 1,
        CORE_C3 = 2,
        CORE_C6 = 3,
        CORE_C7 = 4,
        PKG_C2 = 5,
        PKG_C3 = 6,
        PKG_C6 = 7,
        PKG_C7 = 8,
        PKG_C8 = 9,
        PKG_C9 = 10,
        PKG_C10 = 11
    };
    enum CfgTDPLevels { CFG_TDP_LEVEL1 = 1, CFG_TDP_LEVEL2 = 2 };

    CPUID::Features* featureRecord = nullptr;
    std::string brand;
    uint32_t busNumbers[8] = {};
    uint32_t signature = 0;
    // Leaf 1 fields; named apart from the accessors family(), model(), ...
    uint32_t cpuFamily = 0;
    uint32_t cpuModel = 0;
    uint32_t cpuStepping = 0;
    uint32_t processorType = 0;
    uint32_t cpuExtModel = 0;
    uint32_t cpuExtFamily = 0;
    int vendorCode = 0;
    std::string vendorId;
    std::string vendorName;
    double busFrequency = 133330000.0;
    uint32_t pkgDTS = 0;
    int maxTemp = 0;
    uint32_t pkgThermStatus = 0;
    uint32_t l1ICacheSize = 0;
    uint32_t l1DCacheSize = 0;
    uint32_t l2CacheSize = 0;
    uint32_t l3CacheSize = 0;
    uint32_t pkgNum = 0;
    uint32_t pkgOsNum = 0;
    CPUTopology* topology = nullptr;
    IMSR* imsr = nullptr;
    double cpuEnergyUnit = 0;
    double dramEnergyUnit = 0;
    double powerUnit = 0;
    double timeUnit = 0;
    uint32_t numThreads = 0;
    uint32_t numCores = 0;
    bool pkgEnergySupported = false;
    bool coreEnergySupported = false;
    bool uncoreEnergySupported = false;
    bool dramEnergySupported = false;
    bool pkgTempSupported = false;
    bool coreTempSupported = false;
    bool turboSupported = false;
    bool uncoreTurboSupported = false;
    bool intGraphicPresent = false;
    bool smtOn = false;
    uint32_t nonTurboRatio = 0;
    uint32_t minOpRatio = 0;
    uint32_t efficiencyRatio = 0;
    uint32_t cfgTDPLevelCount = 0;
    int maxCAPID = 1;

    // A new model of package pkg, of the generation its signature names; owned by the caller.
    static CPU* createInstance(unsigned pkg, IMSR* imsr, CPUTopology* topology);

    CPU(unsigned pkg, IMSR* imsr, CPUTopology* topology);
    CPU(const CPU&) = delete;
    CPU& operator=(const CPU&) = delete;
    virtual ~CPU();

    // Power and energy (raw counts; divide by the energy units).
    virtual double packageEnergy();
    virtual bool enableEnergyReporting();
    virtual double coreEnergy();
    virtual double uncoreEnergy();
    virtual double dramEnergy();
    virtual double packageTDP();
    virtual double packageVID();
    virtual double packagePstate();
    virtual double dramTDP();
    virtual double dramMinPower();
    virtual double dramMaxPower();
    virtual double getDramTime();
    // Thermal.
    virtual uint32_t packageDTS();
    virtual int packageTemperature();
    virtual uint32_t packageThermStatus();
    virtual double coreVoltage(unsigned core);
    virtual uint32_t corePstate(unsigned core);
    virtual uint32_t coreTemperature(unsigned core);
    virtual uint32_t coreThermalStatus(unsigned core);
    // Turbo switch and bus numbers. The setters here and below return whether they wrote: a
    // register that could not be read or written is named by the hardware access.
    virtual bool setTurbo(unsigned n, bool byCore, bool enable);
    virtual bool isTurboEnabled(unsigned n, bool byCore);
    // Checked read of the turbo switch: false (enabled untouched) when the register cannot be
    // read, so a caller saving it for later never mistakes a failed read for a setting.
    bool readTurboEnabled(unsigned n, bool byCore, bool& enabled) const;
    virtual uint32_t cpuBusNo(int i);
    // Uncore.
    virtual double getUncoreVoltage();
    virtual uint32_t getUncoreRatio();
    virtual uint32_t getUncoreMinRatioLimit();
    virtual uint32_t getUncoreMaxRatioLimit();
    // Checked read of the uncore maximum ratio: false (ratio untouched) when it cannot be read.
    bool readUncoreMaxRatioLimit(uint32_t& ratio) const;
    virtual bool setUncoreMaxRatioLimit(unsigned ratio);
    // Package power limits.
    virtual double getPL1();
    virtual uint32_t getPL1Enabled();
    virtual uint32_t getPL1Clamp();
    virtual double getPL1Time();  // seconds
    virtual double getPL2();
    virtual uint32_t getPL2Enabled();
    virtual uint32_t getPL2Clamp();
    virtual double getPL2Time();  // milliseconds
    virtual uint32_t getRaplLock();
    virtual uint64_t getRaplLimit();
    virtual bool setPL1Clamp(unsigned value);
    virtual bool setPL1(unsigned watts);
    virtual bool setPL1Time(unsigned value);
    virtual bool setPL2(unsigned watts);
    virtual bool setRaplLock(unsigned value);
    // Counters.
    virtual uint64_t aperf(unsigned thread);
    virtual uint64_t mperf(unsigned thread);
    virtual uint64_t timeStamp(unsigned thread);
    virtual uint64_t timeStamp2(unsigned core);
    virtual uint64_t fixedCounter(unsigned thread, unsigned n);
    virtual bool resetFixedCounter(unsigned os, unsigned msr, uint64_t value);
    virtual uint64_t fixedCtr0(unsigned thread);
    virtual uint64_t fixedCtr1(unsigned thread);

    // Identification (no hardware access).
    CPUID::Features features() const { return *featureRecord; }
    std::string branding() const { return brand; }
    std::string vendorString() const { return vendorName; }
    int vendor() const { return vendorCode; }
    uint32_t cpuid() const { return signature; }
    uint32_t getCPUID() const { return signature; }
    uint32_t getCPUSignature() const { return signature; }
    uint32_t family() const { return cpuFamily; }
    uint32_t model() const { return cpuModel; }
    uint32_t stepping() const { return cpuStepping; }
    uint32_t extFamily() const { return cpuExtFamily; }
    uint32_t extModel() const { return cpuExtModel; }
    uint32_t modelNumber() const { return cpuExtModel << 4 | cpuModel; }
    uint32_t packageNumber() const { return pkgNum; }
    uint32_t getPkgNum() const { return pkgNum; }
    uint32_t getPkgOsNum() const { return pkgOsNum; }
    uint32_t threadCount() const { return numThreads; }
    uint32_t coreCount() const { return numCores; }
    unsigned osThreadNum(unsigned thread) const;
    // OS number of a core's first thread.
    unsigned coreOsNum(unsigned core) const;
    void setAffinity();
    bool hasPackageEnergy() const { return pkgEnergySupported; }
    bool hasCoreEnergy() const { return coreEnergySupported; }
    bool hasUncoreEnergy() const { return uncoreEnergySupported; }
    bool hasDramEnergy() const { return dramEnergySupported; }
    bool hasPackageTemperature() const { return pkgTempSupported; }
    bool hasCoreTemperature() const { return coreTempSupported; }
    bool hasTurbo() const { return turboSupported; }
    bool hasUncoreTurbo() const { return uncoreTurboSupported; }
    bool hasIntGraphic() const { return intGraphicPresent; }
    bool isSmtON() const { return smtOn; }
    int getMaxCAPID() const { return maxCAPID; }
    double getBusFrequency() const { return busFrequency; }
    int getMaxTemp() const { return maxTemp; }
    double getCPUEnergyUnit() const { return cpuEnergyUnit; }
    double getDramEnergyUnit() const { return dramEnergyUnit; }
    uint32_t getBusNo(int i) const { return i >= 0 && i < 8 ? busNumbers[i] : 0; }

    // Platform information and TCC registers.
    uint32_t tccTargetTemp();
    uint32_t tccTargetOffset();
    uint32_t tccTargetTControl();
    uint32_t maxNonTurboRatio();
    uint32_t maxEfficiencyRatio();
    uint32_t minOperatingRatio();
    uint32_t configTDPLevels();
    void initStatic();

    // Turbo ratio tables.
    double maxTurboFrequency();
    void getTurboRatioLimit(int i, unsigned& cores, double& ratio);
    double getTurboBin(int sel, int n);

    // Thermal status of the package as of the last packageThermStatus().
    uint32_t getPkgThermThrottle() const { return pkgThermWord().throttle(); }
    uint32_t getPkgThermThrottleLog() const { return pkgThermWord().throttleLog(); }
    uint32_t getPkgThermProchot() const { return pkgThermWord().prochot(); }
    uint32_t getPkgThermProchotLog() const { return pkgThermWord().prochotLog(); }
    uint32_t getPkgThermCriticalTemp() const { return pkgThermWord().criticalTemp(); }
    uint32_t getPkgThermCriticalTempLog() const { return pkgThermWord().criticalTempLog(); }
    uint32_t getPkgThermPowerLimit() const { return pkgThermWord().powerLimit(); }
    uint32_t getPkgThermPowerLimitLog() const { return pkgThermWord().powerLimitLog(); }
    uint32_t getPkgThermPmax() const { return pkgThermWord().pmax(); }
    uint32_t getPkgThermPmaxLog() const { return pkgThermWord().pmaxLog(); }
    bool clearPkgThermStatus();
    bool clearCoreThermalStatus(unsigned core);
    uint32_t thermalMargin();

    // Raw access and identification registers.
    uint64_t readMsr(unsigned thread, unsigned msr);
    bool writeMsr(unsigned thread, unsigned msr, uint32_t* words);
    uint64_t getCStatesResidency(unsigned core, CStates state);
    uint64_t getPCStatesResidency(CStates state);
    uint64_t platformInfo();
    bool isSamplePart();
    uint32_t getPlatformID();
    uint32_t getBiosUcodeID();
    uint64_t getPPINCtl();
    uint64_t getPPIN();
    uint32_t energyPolicy(unsigned thread);

    // Configurable TDP.
    uint32_t getConfigTDPCtrlLevel();
    bool getConfigTDPCtrlLock();
    double getCfgTDPLvlPkgTDP(CfgTDPLevels level);
    double getCfgTDPLvlPkgRatio(CfgTDPLevels level);
    double getCfgTDPLvlPkgMax(CfgTDPLevels level);
    double getCfgTDPLvlPkgMin(CfgTDPLevels level);

    // Raw overclocking-mailbox register (no polling).
    uint32_t readOverClockMailbox(unsigned& status, unsigned& busy, unsigned& data, unsigned& high);
    bool writeOverClockMailbox(unsigned data, unsigned command);
    bool writeOverClockMailboxPerCore(unsigned core, unsigned data, unsigned command);

protected:
    // Register access shared by every accessor. A failed read yields 0; a read-modify-write
    // whose read fails writes nothing, so a broken read never puts zeros over live settings.
    // The writers return whether the register was written.
    uint64_t readRegister(unsigned os, unsigned msr) const;
    bool readRegister(unsigned os, unsigned msr, uint64_t& value) const;
    bool writeRegister(unsigned os, unsigned msr, uint64_t value) const;
    bool modifyRegister(unsigned os, unsigned msr, uint64_t fieldMask, uint64_t fieldValue) const;
    uint64_t readPackage(unsigned msr) const { return readRegister(pkgOsNum, msr); }
    // A generation subclass's facts, bus clock and cached ratios, after the base construction.
    void applyGeneration(const CPUGeneration& generation);

private:
    ThermalStatusWord pkgThermWord() const { return ThermalStatusWord{pkgThermStatus}; }
    void identify();
    void readCaches();
    void readUnits();
    // RAPL time window: 2^Y * (1 + Z/4) / timeUnit seconds.
    double timeWindow(uint64_t value, unsigned expLo) const;
    // Configurable-TDP level register, or 0 for a level without one.
    unsigned cfgTDPLevelRegister(CfgTDPLevels level) const;
};
