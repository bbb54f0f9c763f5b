#pragma once
// The memory model of one processor package: its memory controllers, channels and DIMM
// slots (which hold memory, which hold persistent-memory DIMMs), its memory extension
// buffers, and where every DIMM's and channel's registers live. One subclass per
// generation sets the counts; the register tables and their operations are in
// mem_registers.cpp and mem_access.cpp.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "imsr.h"

class CPU;
class Chipset;
class CPUTopology;
struct MemRegLayout;

// Location of one channel register: PCI configuration (Corvath) or physical MMIO address.
struct PmonRegister {
    uint32_t bus = 0;
    uint32_t device = 0;
    uint32_t function = 0;
    uint32_t offset = 0;
    uint64_t mmioAddress = 0;
};

// One row of a register table: the register's PCI location (Corvath), or the controller's
// BAR register plus the register's offset in that controller's window (Nordale, Quorvel).
struct PciCfg {
    uint32_t device;
    uint32_t function;
    uint32_t offset;
    uint32_t mmioOffset;
};

struct MemTemperature {
    uint32_t current = 0;
    uint32_t min = 200;
    uint32_t max = 0;
};

struct MemSlot {
    explicit MemSlot(int index) : index(index) {}

    bool present = false;
    bool persistent = false;  // present without the MTR presence bit: a persistent-memory DIMM
    int index;
    MemTemperature temperature;
    // Monitor fields.
    uint32_t monTemp = 0;
    uint32_t eventBits = 0;
    double nvCtrlTemp = 0;
    double nvMediaTemp = 0;
    double nvPower = 0;
    double nvPower12v = 0;
    double nvPower1v2 = 0;
    // Physical register addresses; 0: the slot has no such register.
    uint64_t mtrAddress = 0;
    uint64_t tempStatusAddress = 0;
    uint64_t tempThrottleAddress = 0;
    bool hasNvDevice = false;
    std::string devicePath;
    uint32_t id = 0;  // package << 12 | controller << 8 | channel << 4 | slot
};

struct MemChann {
    explicit MemChann(int index) : index(index) {}

    bool present = false;
    int index;
    std::vector<MemSlot> slots;
    // Box control, control 0-3, counter 0-3.
    PmonRegister pmonRegs[9];
    // Monitor fields.
    uint32_t maxDimmTemp = 0;
    uint32_t eventBits = 0;
    double nvCtrlTemp = 0;
    double nvMediaTemp = 0;
    double nvPower = 0;
    double nvPower12v = 0;
    double nvPower1v2 = 0;
};

struct MemMC {
    explicit MemMC(int index) : index(index) {}

    bool present = false;
    int index;
    std::vector<MemChann> channels;
};

struct MemMXBChann {
    int mcChannel = 0;
    uint32_t pciFunction = 0;
    MemTemperature temperature;
};

struct MemMXB {
    explicit MemMXB(int index) : index(index) {}

    bool present = false;
    int index;
    int mc = 0;
    uint32_t pciDevice = 0;
    std::vector<MemMXBChann> channels;
};

// Monitor event bits of a slot and of a channel.
enum MemEventBits : uint32_t {
    MEM_EVENT_THR_LOW = 0x1,
    MEM_EVENT_THR_MID = 0x2,
    MEM_EVENT_THR_HIGH = 0x4,
    MEM_EVENT_NV_ALARM1 = 0x8,
    MEM_EVENT_NV_ALARM2 = 0x10,
};

// Kinds of register table: 0-2 per slot, 3-11 per channel (entry kind - 3 of pmonRegs).
enum MEM_REGS {
    DIMM_MTR = 0,
    DIMM_TEMP_STAT = 1,
    DIMM_TEMP_THRT = 2,
    PMON_BOX_CTL = 3,
    PMON_CTL0 = 4,
    PMON_CTL1 = 5,
    PMON_CTL2 = 6,
    PMON_CTL3 = 7,
    PMON_CNTR0 = 8,
    PMON_CNTR1 = 9,
    PMON_CNTR2 = 10,
    PMON_CNTR3 = 11,
};

// Typed, so that a number past the last counter is a value the type holds and
// MEM::getMCCounter can refuse it.
enum MC_COUNTERS : int { MC_CAS_RD = 0, MC_CAS_WR = 1, MC_NVLX_RD = 2, MC_NVLX_WR = 3 };

class MEM {
public:
    enum DIMM_TEMP_THR { THR_LOW = 0, THR_MID = 1, THR_HIGH = 2 };

    // A new, not yet initialised model of the generation the package's signature names.
    static MEM* createInstance(CPU* cpu, Chipset* chipset, IMSR* hwAccess, CPUTopology* topology);

    MEM(CPU* cpu, Chipset* chipset, IMSR* hwAccess, CPUTopology* topology);
    MEM(const MEM&) = delete;
    MEM& operator=(const MEM&) = delete;
    virtual ~MEM();

    virtual double dramEnergy();
    // Builds the controller/channel/slot tree, finds the registers and detects the DIMMs.
    virtual void init();
    void detectMemory();

    bool hasDramEnergy() const { return dramEnergySupported; }
    bool hasDimmTemperature() const { return dimmTempSupported; }
    int getNumMCs() const { return numMCs; }
    int getMaxChannels() const { return maxChannels; }
    int getMaxSlots() const { return maxSlots; }
    int getDimmCount() const { return dimmCount; }
    int getMaxMXBs() const { return maxMXBs; }
    int getMaxMXBChannels() const { return maxMXBChannels; }
    std::vector<MemMC>& getMemMC() { return memMC; }
    std::vector<MemMXB>& getMemMXB() { return memMXB; }
    uint64_t getMmioBase() const { return mmioBase; }

    // Register level.
    void initMMIO();
    // The physical base of a controller's window; 0 when it cannot be known.
    uint64_t getMemBar(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset);
    void initMemRegisters();
    void addRegInfo(MEM_REGS kind, PciCfg* table, uint32_t rows);
    uint32_t readDIMMTemp(int mc, int ch, int slot);
    uint32_t readDIMMThresholdTemp(DIMM_TEMP_THR thr, int mc, int ch, int slot);
    // The whole temperature-status register of a slot; 0 where readDIMMTemp reads nothing.
    uint32_t readDIMMTempStatus(int mc, int ch, int slot);
    void clearTLog(int mc, int ch, int slot);
    uint32_t readMXBTemp(int mxb, int ch);
    void writeDIMMTempCfg(int ch, int slot);
    uint64_t getMCCounter(int mc, int ch, MC_COUNTERS counter);
    // False when the write did not reach the register.
    bool writeMCData(_WRITE_PCI_INBUFFER* pci, uint32_t* address, uint32_t* value);
    // A channel's counter box control (0) or control 0-3 (1-4); false when it cannot be reached.
    static constexpr int kPmonControlRegs = 5;
    bool readPmonControl(int mc, int ch, int reg, uint32_t* value);
    bool writePmonControl(int mc, int ch, int reg, uint32_t value);
    // Arms the channel's counters. Returns the registers it changed: bit n for register n as
    // readPmonControl numbers them.
    unsigned programMCCounter(int mc, int ch);

protected:
    IMSR* hwAccess;
    CPU* cpu;
    Chipset* chipset;
    bool dramEnergySupported = true;
    bool dimmTempSupported = true;
    int maxChannels = 0;
    int maxSlots = 0;
    int dimmCount = 0;
    int numMCs = 1;
    int maxMXBs = 0;
    int maxMXBChannels = 0;
    std::vector<MemMC> memMC;
    std::vector<MemMXB> memMXB;
    std::map<int, PciCfg> regTable;
    uint64_t mmcfgBase = 0;
    uint64_t mmioBase = 0;

    // Signature with the stepping cleared.
    uint32_t familyModel() const;

private:
    // Where a channel's counter box control or control is; null for a register it has not.
    const PmonRegister* pmonControl(int mc, int ch, int reg) const;
    void initDimmMtrReg();
    void initDimmTempStatReg();
    void initDimmTempThrtReg();
    void initPmonBoxCtlReg();
    void initPmonCtl0Reg();
    void initPmonCtl1Reg();
    void initPmonCtl2Reg();
    void initPmonCtl3Reg();
    void initPmonCntr0Reg();
    void initPmonCntr1Reg();
    void initPmonCntr2Reg();
    void initPmonCntr3Reg();
    // Writes the generation's table of one kind into the records.
    void addLayoutTable(MEM_REGS kind);
    void buildMXBs();
    bool inRange(int mc, int ch, int slot) const;
    MemSlot* slotAt(int mc, int ch, int slot);
    // Four bytes at a physical address (0 when the address is 0 or the read fails).
    uint32_t readPhysical32(uint64_t address);

    const MemRegLayout* layout;  // null on generations without register tables
};
