// MEM's register tables: where each DIMM and channel register of the package lies, found
// from the generation's layout (mem_reg_layout.h) through the uncore buses and windows.
#include "chipset.h"
#include "cpu.h"
#include "mem.h"
#include "mem_reg_layout.h"

namespace {

// Relies on the enum order: DIMM_MTR, DIMM_TEMP_STAT and DIMM_TEMP_THRT come first and also index
// slotOffsets, the channel kinds after them.
bool isPerSlot(MEM_REGS kind) { return kind <= DIMM_TEMP_THRT; }

// A BAR or base register reading 0 or all ones names no window.
bool validWindowRegister(uint32_t v) { return v != 0 && v != 0xFFFFFFFFu; }

// Any kind other than MTR and status lands on the throttle field, so only per-slot kinds may be
// passed.
uint64_t& slotAddress(MemSlot& slot, MEM_REGS kind) {
    switch (kind) {
    case DIMM_MTR: return slot.mtrAddress;
    case DIMM_TEMP_STAT: return slot.tempStatusAddress;
    default: return slot.tempThrottleAddress;
    }
}

}  // namespace

// Only MMIO layouts read the base; the register on bus 0, device 0, function 1 is shifted left by
// 23, so 0x1 gives 0x800000. A read of 0 or all ones leaves mmioBase 0, which makes getMemBar
// place nothing, so this must run before the MMIO tables are built.
void MEM::initMMIO() {
    if (!layout || layout->access != MemRegAccess::Mmio) return;
    _READ_PCI_INBUFFER in{cpu->getBusNo(0), 0, 1, kMmioBaseOffset};
    unsigned v = 0;
    if (!hwAccess->readPci(chipset->getSktNum(), &in, &v)) v = 0;
    mmioBase = validWindowRegister(v) ? uint64_t{v} << 23 : 0;
}

// The BAR value shifted by 12 and masked to bits 22:12 is ORed into mmioBase; e.g. BAR 0x5 with
// base 0x800000 gives 0x805000. A zero base or a BAR of 0 or all ones gives 0.
uint64_t MEM::getMemBar(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset) {
    if (mmioBase == 0) return 0;
    _READ_PCI_INBUFFER in{bus, device, function, offset};
    unsigned v = 0;
    if (!hwAccess->readPci(chipset->getSktNum(), &in, &v)) v = 0;
    if (!validWindowRegister(v)) return 0;
    return mmioBase | ((uint64_t{v} << 12) & 0x7FF000);
}

void MEM::addRegInfo(MEM_REGS kind, PciCfg* table, uint32_t rows) {
    regTable.clear();
    // regTable is cleared on every call, so it holds only the current kind's rows, keyed 0 upward.
    for (uint32_t i = 0; i < rows; ++i) regTable[static_cast<int>(i)] = table[i];
    if (regTable.empty() || !layout) return;

    // Rows are consumed controller by controller, channel by channel, slot by slot.
    int r = 0;
    auto next = [&]() -> const PciCfg* {
        auto it = regTable.find(r++);
        return it == regTable.end() ? nullptr : &it->second;
    };
    if (layout->access == MemRegAccess::Mmio) {
        for (int i = 0; i < numMCs; ++i) {
            // Peeking with find rather than next leaves r unchanged, so the controller's first row
            // is still consumed below while its BAR location selects the window, read once per
            // controller.
            auto first = regTable.find(r);
            if (first == regTable.end()) return;
            uint64_t window = getMemBar(cpu->getBusNo(0), first->second.device, first->second.function,
                                        first->second.offset);
            for (int j = 0; j < maxChannels; ++j) {
                MemChann& chan = memMC[i].channels[j];
                // Per-slot kinds consume maxSlots rows per channel, channel kinds one row.
                int n = isPerSlot(kind) ? maxSlots : 1;
                for (int k = 0; k < n; ++k) {
                    const PciCfg* row = next();
                    if (!row) return;
                    // Without a window nothing is placed: address 0 is never accessed.
                    uint64_t address = window ? window + row->mmioOffset : 0;
                    if (!isPerSlot(kind)) {
                        chan.pmonRegs[kind - PMON_BOX_CTL].mmioAddress = address;
                        continue;
                    }
                    slotAddress(chan.slots[k], kind) = address;
                }
            }
        }
        return;
    }

    uint32_t bus = cpu->getBusNo(2);
    // Same test as usableMmcfg in mem_access.cpp, applied to the mmcfgBase member.
    bool mmcfgUsable = mmcfgBase != 0 && (mmcfgBase & 0xFFFFFFFFu) != 0xFFFFFFFFu;
    for (int i = 0; i < numMCs; ++i) {
        for (int j = 0; j < maxChannels; ++j) {
            MemChann& chan = memMC[i].channels[j];
            // PCI channel registers keep bus, device, function and offset for readPci; only slot
            // registers become memory addresses.
            if (!isPerSlot(kind)) {
                const PciCfg* row = next();
                if (!row) return;
                PmonRegister& reg = chan.pmonRegs[kind - PMON_BOX_CTL];
                reg.bus = bus;
                reg.device = row->device;
                reg.function = row->function;
                reg.offset = row->offset;
                continue;
            }
            for (int k = 0; k < maxSlots; ++k) {
                const PciCfg* row = next();
                if (!row) return;
                uint64_t address = 0;
                if (mmcfgUsable)
                    address = mmcfgBase | (uint64_t{bus} << 20 | uint64_t{row->device} << 15 |
                                           uint64_t{row->function} << 12 | row->offset);
                slotAddress(chan.slots[k], kind) = address;
            }
        }
    }
}

// Builds the rows in exactly the controller, channel, slot order addRegInfo consumes them; PCI
// rows index channelFunctions by c * maxChannels + ch, so numMCs * maxChannels must not exceed
// six.
void MEM::addLayoutTable(MEM_REGS kind) {
    if (!layout) return;
    std::vector<PciCfg> rows;
    bool perSlot = isPerSlot(kind);
    for (int c = 0; c < numMCs; ++c) {
        for (int ch = 0; ch < maxChannels; ++ch) {
            int n = perSlot ? maxSlots : 1;
            for (int k = 0; k < n; ++k) {
                uint32_t offset =
                    perSlot ? layout->slotOffsets[kind][k] : layout->channelOffsets[kind - PMON_BOX_CTL];
                if (layout->access == MemRegAccess::Pci) {
                    const auto& fn = layout->channelFunctions[c * maxChannels + ch];
                    rows.push_back({fn.device, fn.function, offset, 0});
                } else {
                    // MMIO rows name controller c's BAR register and carry the register offset
                    // plus the channel stride; e.g. Quorvel controller 1, channel 1, counter 0
                    // uses BAR offset 0xDC and window offset 0x26808.
                    rows.push_back({0, 1, layout->barOffset + 4u * static_cast<uint32_t>(c),
                                    offset + layout->channelStride * static_cast<uint32_t>(ch)});
                }
            }
        }
    }
    addRegInfo(kind, rows.data(), static_cast<uint32_t>(rows.size()));
}

void MEM::initMemRegisters() {
    // Each kind writes its own fields, so these calls do not disturb one another; afterwards
    // regTable holds only the last kind's rows.
    initDimmMtrReg();
    initDimmTempStatReg();
    initDimmTempThrtReg();
    initPmonBoxCtlReg();
    initPmonCtl0Reg();
    initPmonCtl1Reg();
    initPmonCtl2Reg();
    initPmonCtl3Reg();
    initPmonCntr0Reg();
    initPmonCntr1Reg();
    initPmonCntr2Reg();
    initPmonCntr3Reg();
}

void MEM::initDimmMtrReg() { addLayoutTable(DIMM_MTR); }
void MEM::initDimmTempStatReg() { addLayoutTable(DIMM_TEMP_STAT); }
void MEM::initDimmTempThrtReg() { addLayoutTable(DIMM_TEMP_THRT); }
void MEM::initPmonBoxCtlReg() { addLayoutTable(PMON_BOX_CTL); }
void MEM::initPmonCtl0Reg() { addLayoutTable(PMON_CTL0); }
void MEM::initPmonCtl1Reg() { addLayoutTable(PMON_CTL1); }
void MEM::initPmonCtl2Reg() { addLayoutTable(PMON_CTL2); }
void MEM::initPmonCtl3Reg() { addLayoutTable(PMON_CTL3); }
void MEM::initPmonCntr0Reg() { addLayoutTable(PMON_CNTR0); }
void MEM::initPmonCntr1Reg() { addLayoutTable(PMON_CNTR1); }
void MEM::initPmonCntr2Reg() { addLayoutTable(PMON_CNTR2); }
void MEM::initPmonCntr3Reg() { addLayoutTable(PMON_CNTR3); }
