#pragma once
// One package's view of its uncore configuration space and of the platform controller
// hub: the socket's MMCFG window, the capability registers, the hub's identity and its
// thermal sensor.
#include <cstdint>
#include <string>

class CPU;
class IMSR;

// Where a generation keeps its MMCFG base register and capability registers.
struct ChipsetLayout {
    unsigned baseDevice;  // bus 0, function 0
    unsigned baseOffset;
    bool splitsWindow;              // the MMCFG rule's targets share the window, 256 MiB per group
    int capidBusIndex;              // which uncore bus number holds the capability registers
    unsigned extraCapidOffsets[3];  // CAPID7, CAPID8, CAPID9; 0 where the generation has none

    // The offset of capability register n, 0 to 9; 0 where the generation has none.
    unsigned capidOffset(int n) const;
};

// The layout of the signature's generation (processorGenerationOf).
const ChipsetLayout& chipsetLayoutOf(uint32_t signature);

class Chipset {
public:
    // Builds the view of package `socket`; cpu0 is package 0's model (the MMCFG rule is read there).
    Chipset(int socket, CPU* cpu0, CPU* cpu, IMSR* msr);
    Chipset(const Chipset&) = delete;
    Chipset& operator=(const Chipset&) = delete;
    ~Chipset() = default;

    // The socket's MMCFG base; 0 when the platform has no MMCFG window.
    uint64_t getMMCfgBaseAddr() const { return mmcfgBase; }
    int getSktNum() const { return socket; }

    uint64_t getMMCfgBase();
    uint64_t getMMCfgRule();
    uint32_t getMMCfgTargetList();
    uint32_t getMMCfgTargetId();

    // Capability register n, 0 to 9; 0 without access for a register the generation lacks.
    uint32_t getCAPID(int n);

    uint32_t getPCH_TBAR();
    uint32_t getPCH_TBARH();
    uint32_t getPCH_MSE();
    uint32_t getPCH_DID();
    uint32_t getPCH_VID();
    uint32_t getPCH_SID();
    bool checkValid();

    // Thermal sensor, degrees C; 0 without access when the sensor is not usable.
    double getPCH_Temp();
    double getPCH_PHL();
    double getPCH_CTRIP();
    double getPCH_TAHV();
    double getPCH_TALV();
    uint32_t getPCH_TSEL();
    uint32_t getPCH_ETS();
    uint32_t getPCH_TAS();
    // Clears both alert status bits (write-1-to-clear).
    void clearPCH_TAS();

    std::string getPCH_DevName();
    uint64_t getRaplLimit();
    uint32_t getCPUBusNo();

    // Raw thermal value (bits 8:0, half degrees from -50) to degrees C.
    static double thermalDegrees(uint32_t raw) { return (raw & 0x1FF) / 2.0 - 50.0; }

private:
    void init();
    uint32_t familyModel() const;
    // PCI configuration dword through the configuration files, segment = socket; 0 on failure.
    uint32_t readConfig(unsigned bus, unsigned device, unsigned function, unsigned offset);
    // Dword through the socket's MMCFG window; 0 on failure or without a window.
    uint32_t readMmcfg(unsigned bus, unsigned device, unsigned function, unsigned offset);
    uint32_t readThermal(unsigned offset);
    double thermalRegister(unsigned offset);

    CPU* cpu;
    CPU* cpu0;
    IMSR* msr;
    int socket;
    uint32_t tbar = 0;
    uint32_t tbarh = 0;
    uint64_t mmcfgBase = 0;
};
