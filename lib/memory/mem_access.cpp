// Register-level reads and writes of the memory model: DIMM temperatures and thresholds,
// MXB temperatures, DRAM energy, the channel bandwidth counters and their controls.
#include "chipset.h"
#include "cpu.h"
#include "mem.h"
#include "mem_reg_layout.h"

namespace {

// Splits a physical address into the two 32-bit words the hardware-access calls take, low word
// first; e.g. 0x123456000 gives {0x23456000, 0x1}.
void split(uint64_t address, unsigned words[2]) {
    words[0] = static_cast<unsigned>(address);
    words[1] = static_cast<unsigned>(address >> 32);
}

// A base counts as usable only when it is non-zero and its low 32 bits are not all ones; both
// 0xFFFFFFFF and 0x1FFFFFFFF are rejected.
bool usableMmcfg(uint64_t base) { return base != 0 && (base & 0xFFFFFFFFu) != 0xFFFFFFFFu; }

}  // namespace

// Address 0 marks a register that addRegInfo never placed and yields 0 without any access; a
// failed read also yields 0, so a zero result cannot be told apart from a failure.
uint32_t MEM::readPhysical32(uint64_t address) {
    if (address == 0) return 0;
    unsigned words[2];
    split(address, words);
    unsigned value = 0;
    if (!hwAccess->readMemory(words, 4, &value)) value = 0;
    return value;
}

uint32_t MEM::readDIMMTempStatus(int mc, int ch, int slot) {
    // slotAt is only reached when temperatures are supported and a layout exists; a null slot or
    // either missing condition returns 0.
    MemSlot* s = dimmTempSupported && layout ? slotAt(mc, ch, slot) : nullptr;
    return s ? readPhysical32(s->tempStatusAddress) : 0;
}

// The temperature is the low byte of the status word; e.g. a status of 0x1F00002D gives 0x2D.
uint32_t MEM::readDIMMTemp(int mc, int ch, int slot) { return readDIMMTempStatus(mc, ch, slot) & 0xFF; }

uint32_t MEM::readDIMMThresholdTemp(DIMM_TEMP_THR thr, int mc, int ch, int slot) {
    MemSlot* s = dimmTempSupported && layout ? slotAt(mc, ch, slot) : nullptr;
    if (!s || thr < THR_LOW || thr > THR_HIGH) return 0;
    // Each threshold takes one byte of the throttle register, at bit 8 * thr; e.g. thr 1 reads
    // bits 15:8, and a thr outside THR_LOW to THR_HIGH returns 0.
    return (readPhysical32(s->tempThrottleAddress) >> (8 * thr)) & 0xFF;
}

// The thermal log lives in the slot's temperature-status register. Only Corvath has it in
// configuration space; elsewhere there is nothing to clear through MMCFG.
void MEM::clearTLog(int mc, int ch, int slot) {
    if (!dimmTempSupported || !slotAt(mc, ch, slot) || !layout || layout->access != MemRegAccess::Pci) return;
    uint64_t base = chipset->getMMCfgBaseAddr();
    if (!usableMmcfg(base)) return;
    unsigned words[2];
    split(base, words);
    // Channel functions are stored controller-major; with Corvath's 3 channels, mc 1 and ch 2 give
    // index 5, the last of the six entries.
    const auto& fn = layout->channelFunctions[mc * maxChannels + ch];
    // Bus 2 is the same bus addRegInfo gives PCI-layout registers, so this reaches the register
    // whose MMCFG address the slot holds.
    int bus = static_cast<int>(cpu->getBusNo(2));
    int offset = static_cast<int>(layout->slotOffsets[DIMM_TEMP_STAT][slot]);
    unsigned value = 0;
    // Read-modify-write keeps the other bits and sets the low byte and bits 28:24; a failed read
    // leaves 0, so only those set bits are written.
    if (!hwAccess->readMemory(words, bus, int(fn.device), int(fn.function), offset, 4, &value)) value = 0;
    value |= 0x1F0000FFu;
    hwAccess->writeMemory(words, bus, int(fn.device), int(fn.function), offset, 4, &value);
}

uint32_t MEM::readMXBTemp(int mxb, int ch) {
    // The indexes are checked against the generation's maxima and then against the vectors
    // actually built, so a short memMXB also returns 0.
    if (!dimmTempSupported || mxb < 0 || mxb >= maxMXBs || ch < 0 || ch >= maxMXBChannels) return 0;
    if (size_t(mxb) >= memMXB.size() || size_t(ch) >= memMXB[mxb].channels.size()) return 0;
    uint64_t base = chipset->getMMCfgBaseAddr();
    if (!usableMmcfg(base)) return 0;
    unsigned words[2];
    split(base, words);
    unsigned value = 0;
    if (!hwAccess->readMemory(words, int(cpu->getBusNo(0)), int(memMXB[mxb].pciDevice),
                              int(memMXB[mxb].channels[ch].pciFunction), int(kMxbTempOffset), 4, &value))
        value = 0;
    return value & 0xFF;
}

void MEM::writeDIMMTempCfg(int, int) {}

double MEM::dramEnergy() {
    unsigned words[2] = {0, 0};
    // Reads the MSR on the OS thread of CPU index 0 and returns only its low 32 bits as a raw
    // count, without unit scaling; a failed read gives 0.
    if (!hwAccess->read(cpu->osThreadNum(0), kDramEnergyMsr, words)) words[0] = 0;
    return static_cast<double>(words[0]);
}

uint64_t MEM::getMCCounter(int mc, int ch, MC_COUNTERS counter) {
    if (mc < 0 || mc >= numMCs || ch < 0 || ch >= maxChannels || size_t(mc) >= memMC.size()) return 0;
    // A counter kind out of range returns all ones, unlike the 0 of every other failure here.
    if (counter < MC_CAS_RD || counter > MC_NVLX_WR) return ~uint64_t{0};
    if (!layout) return 0;
    // pmonRegs holds box control at 0, controls 0-3 at 1 to 4 and counters from 5 on, the order
    // addRegInfo fills through kind - PMON_BOX_CTL.
    const PmonRegister& reg = memMC[mc].channels[ch].pmonRegs[5 + counter];
    if (layout->access == MemRegAccess::Pci) {
        unsigned lo = 0, hi = 0;
        _READ_PCI_INBUFFER in{reg.bus, reg.device, reg.function, reg.offset};
        // The two 32-bit halves are read by separate config reads at offset and offset + 4 and
        // joined high:low; each half that fails reads as 0.
        if (!hwAccess->readPci(0, &in, &lo)) lo = 0;
        in.offset = reg.offset + 4;
        if (!hwAccess->readPci(0, &in, &hi)) hi = 0;
        return uint64_t{hi} << 32 | lo;
    }
    if (reg.mmioAddress == 0) return 0;
    unsigned address[2];
    split(reg.mmioAddress, address);
    unsigned value[2] = {0, 0};
    // An MMIO counter is read as one 8-byte access instead.
    if (!hwAccess->readMemory(address, 8, value)) value[0] = value[1] = 0;
    return uint64_t{value[1]} << 32 | value[0];
}

bool MEM::writeMCData(_WRITE_PCI_INBUFFER* pci, uint32_t* address, uint32_t* value) {
    if (!layout) return false;
    // PCI layouts use only the config buffer; MMIO layouts use only the address, and an all-zero
    // address means unplaced and fails.
    if (layout->access == MemRegAccess::Pci) return hwAccess->writePci(0, pci);
    if (address[0] == 0 && address[1] == 0) return false;
    return hwAccess->writeMemory(address, 4, value);
}

const PmonRegister* MEM::pmonControl(int mc, int ch, int reg) const {
    // Both the configured counts and the built vectors bound mc and ch, and reg must be below
    // kPmonControlRegs.
    if (mc < 0 || mc >= numMCs || ch < 0 || ch >= maxChannels || size_t(mc) >= memMC.size() || !layout ||
        reg < 0 || reg >= kPmonControlRegs || size_t(ch) >= memMC[mc].channels.size())
        return nullptr;
    return &memMC[mc].channels[ch].pmonRegs[reg];
}

bool MEM::readPmonControl(int mc, int ch, int reg, uint32_t* value) {
    const PmonRegister* at = pmonControl(mc, ch, reg);
    if (!at) return false;
    unsigned word = 0;
    bool read = false;
    if (layout->access == MemRegAccess::Pci) {
        _READ_PCI_INBUFFER in{at->bus, at->device, at->function, at->offset};
        read = hwAccess->readPci(0, &in, &word);
    } else if (at->mmioAddress != 0) {
        unsigned address[2];
        split(at->mmioAddress, address);
        read = hwAccess->readMemory(address, 4, &word);
    }
    // The caller's value is written only when the read succeeds; an MMIO register with address 0
    // returns false without access.
    if (read) *value = word;
    return read;
}

bool MEM::writePmonControl(int mc, int ch, int reg, uint32_t value) {
    const PmonRegister* at = pmonControl(mc, ch, reg);
    if (!at) return false;
    // Both the config buffer and the split MMIO address are built so writeMCData can pick
    // whichever the layout uses.
    _WRITE_PCI_INBUFFER pci{at->bus, at->device, at->function, at->offset, value};
    uint32_t address[2];
    split(at->mmioAddress, address);
    return writeMCData(&pci, address, &value);
}

unsigned MEM::programMCCounter(int mc, int ch) {
    // This check also guarantees layout is non-null before counterEvents is read from it.
    if (!pmonControl(mc, ch, 0)) return 0;
    const uint32_t* events = layout->counterEvents;
    const uint32_t B = kPmonBoxBase;
    // Freeze the box, arm each control with its event, reset the counters, unfreeze.
    const struct {
        int reg;
        uint32_t value;
    } writes[] = {
        {0, B},
        {0, B + kPmonBoxFreeze},
        {1, kPmonControlArm},
        {1, events[0]},
        {2, kPmonControlArm},
        {2, events[1]},
        {3, kPmonControlArm},
        {3, events[2]},
        {4, kPmonControlArm},
        {4, events[3]},
        {0, B + kPmonBoxReset},
        {0, B},
    };
    // Bit n of the result is set when at least one write to register n succeeded; if every write
    // succeeds the mask is 0x1F, registers 0 to 4.
    unsigned changed = 0;
    for (const auto& w : writes)
        if (writePmonControl(mc, ch, w.reg, w.value)) changed |= 1u << w.reg;
    return changed;
}
