#pragma once
// The memory sampler of one package: DRAM power, DIMM and MXB temperatures, per-channel and
// package bandwidth from the memory-controller counters, the monitor's per-DIMM questions,
// the system memory totals of /proc/meminfo and the CAPID4 capability register.
#include <cstdint>
#include <string>
#include <vector>

#include "mem.h"
#include "memsamples.h"
#include "sampler_error.h"
#include "timesamples.h"

class CPU;
class Chipset;
class IMSR;
class CPUTopology;

class MEMUtil : public SamplerError {
public:
    MEMUtil(CPU* cpu, MEM* mem, Chipset* chipset, IMSR* msr, CPUTopology* topology);
    MEMUtil(const MEMUtil&) = delete;
    MEMUtil& operator=(const MEMUtil&) = delete;
    ~MEMUtil();

    // Programs the channel counters on the generations that have them, once their controls
    // are saved.
    void initialize();
    void programMCCounter();
    // A channel counter register the run wrote whose write-back failed: its controller and
    // channel, the register (0 the box control, 1-4 controls 0-3), whether it had been saved
    // (one that was not is never written back), the value read from it once every write-back
    // is done, when it could be read, and the value found (when saved).
    struct ControlLeft {
        int mc;
        int ch;
        int reg;
        bool saved;
        bool known;
        uint32_t value;
        uint32_t found;
    };
    // Writes the saved controls the run changed back, once, the box controls last. Returns
    // those it could not write back.
    std::vector<ControlLeft> cleanUp();

    IMSR* msr() const { return msr_; }
    CPU* cpu() const { return cpu_; }
    MEM* mem() const { return mem_; }
    CPUTopology* topology() const { return topology_; }

    // ---- Samplers, called in this order by the front end.
    void sampleDramPower(TimeSamples* rec);
    // Mean DIMM temperature per controller into mcAvg (one entry per controller).
    void sampleDimmTemp(std::vector<uint32_t>& mcAvg);
    void sampleMXBTemp(std::vector<uint32_t>& list);
    void sampleMCBandwidth(MEMExtSamples& ext);
    // A self-contained pass into the sampler's own fields.
    void sample();

    // ---- Counter engine, memory side.
    void update(TimeSamples* rec, uint64_t value);           // DRAM energy counter
    void updateMCCounter(TimeSamples* rec, uint64_t value);  // 64-byte line counter
    static uint64_t getTick();
    Tracking tracking() const { return Tracking{trackMin, trackMax}; }

    // ---- Per-DIMM and model queries.
    MemTemperature* temperature(int mc, int ch, int slot);
    MemTemperature* temperatureMXB(int mxb, int ch);
    uint32_t dimmThreshold(int level, int mc, int ch, int slot);
    // Whether the slot's low (0), middle (1) or high (2) threshold event is set.
    uint32_t dimmTempAsserted(int level, int mc, int ch, int slot);
    void clearTLog(int mc, int ch, int slot);
    bool isMemMCValid(int mc);
    bool isMemChannValid(int mc, int ch);
    bool isDimmValid(int mc, int ch, int slot);
    bool isDVKDimm(int mc, int ch, int slot);
    bool isMXBValid(int mxb);
    int getMCNumFromMXB(int mxb);
    int getMCChanFromMXB(int mxb, int ch);
    int numMCs() const { return mem_->getNumMCs(); }
    int maxChannels() const { return mem_->getMaxChannels(); }
    int maxSlots() const { return mem_->getMaxSlots(); }
    int getDimmCount() const { return mem_->getDimmCount(); }
    int maxMXBs() const { return mem_->getMaxMXBs(); }
    int maxMXBChannels() const { return mem_->getMaxMXBChannels(); }
    bool isMXBPlatform();
    double dramPower() const { return dramEnergy.rate; }
    double averageDimmTemperature() const { return avgDimmTemp; }
    int getNumberChanActive();

    // ---- System memory (kB) and capability.
    Tracked<double>* availMem();
    Tracked<double>* totalMem();
    Tracked<double>* usedMem();
    double percentMem();
    uint32_t getCAPID4();
    // Where the memory totals are read; /proc/meminfo unless a test points elsewhere.
    void setMeminfoPath(const std::string& path) { meminfoPath = path; }

    bool trackMin = false;
    bool trackMax = false;

private:
    // One engine update with a reading timed by `now` (microseconds).
    void updateAt(TimeSamples* rec, uint64_t value, uint64_t now);
    void updateMCCounterAt(TimeSamples* rec, uint64_t value, uint64_t now);
    uint32_t familyModel() const;
    bool hasCounterTables() const;
    MemSlot* slotAt(int mc, int ch, int slot);
    // Reads every present DIMM of controller mc: the sum of their temperatures, *count of them.
    uint32_t sampleControllerDimmTemps(int mc, uint32_t* count);
    MemMXB* mxbAt(int mxb);
    // The kB number of the first meminfo line holding key, or 0.
    double meminfoValue(const char* key) const;

    // One channel counter register as initialize() found it; written: the run has changed it.
    struct SavedControl {
        uint32_t value = 0;
        bool saved = false;
        bool written = false;
    };
    // Per channel, controller-major, the registers as MEM::readPmonControl numbers them.
    std::vector<std::vector<SavedControl>> savedControls;
    void saveMCControls();

    IMSR* msr_;
    CPU* cpu_;
    MEM* mem_;
    Chipset* chipset_;
    CPUTopology* topology_;
    TimeSamples dramEnergy;
    double avgDimmTemp = 0;
    Tracked<double> memFree{0, 1e11, 0};
    Tracked<double> memTotal{0, 1e11, 0};
    Tracked<double> memUsed{0, 1e11, 0};
    std::string meminfoPath = "/proc/meminfo";
};

// The number of a /proc/meminfo line: the digits from the first digit on.
int parseLine(char* line);
