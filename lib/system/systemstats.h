#pragma once
// The whole hardware model of the machine, built once and owned here: the hardware access,
// the topology and, per package in package order, the processor model, the chipset, the
// processor sampler, the memory model and the memory sampler. Packages are indexed by
// ordinal 0 to packageCount() - 1.
#include <functional>
#include <string>
#include <vector>

class IMSR;
class CPUTopology;
class CPU;
class MEM;
class CPUUtil;
class MEMUtil;
class Chipset;

class SystemStats {
public:
    // Makes a new, not yet initialised hardware access owned by the model.
    using AccessFactory = std::function<IMSR*()>;

    SystemStats();                               // the build's own access
    explicit SystemStats(AccessFactory access);  // a chosen one (tests)
    ~SystemStats();
    SystemStats(const SystemStats&) = delete;
    SystemStats& operator=(const SystemStats&) = delete;

    // Builds the model; false (with error()) when the hardware access cannot be initialised.
    bool initialize(bool allowPmuWrites, bool useFixedCounters);
    void setDebug(bool on) { debug = on; }
    std::string error() const { return errorText; }
    bool isDriverLoaded() const { return driverLoaded; }

    CPUTopology* topology() const { return cpuTopology; }
    unsigned packageCount() const;
    // The package's objects; null for a package the model does not hold.
    CPUUtil* cpuStats(unsigned package) const;
    MEMUtil* memStats(unsigned package) const;
    Chipset* getChipset(unsigned package) const;
    double totalMemory() const { return totalMem; }

    // Marks the slots of the persistent-memory DIMMs the kernel exposes. 0 after all 255
    // possible devices, -1 when the walk ended at a missing or malformed handle file.
    int detectNVDimmConfig();

private:
    void buildPackage(unsigned package, bool allowPmuWrites, bool useFixedCounters);
    // Marks the slot a handle names; false when the handle is outside the model.
    bool markNvDimm(unsigned handle, unsigned n);

    std::string errorText;
    AccessFactory makeAccess;
    IMSR* hwAccess = nullptr;
    CPUTopology* cpuTopology = nullptr;
    std::vector<CPU*> cpus;
    std::vector<MEM*> mems;
    std::vector<CPUUtil*> cpuUtils;
    std::vector<MEMUtil*> memUtils;
    double totalMem = -1.0;
    std::vector<Chipset*> chipsets;
    bool debug = false;
    bool driverLoaded = false;
};
