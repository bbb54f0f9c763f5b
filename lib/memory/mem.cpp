/*
 * Builds one package's memory model in a fixed order: the controller, channel and slot tree first,
 * then the MMIO window and register addresses that fill the tree, then DIMM detection that reads
 * those addresses, and last the memory extension buffer records that depend on which controllers
 * were found present. A slot counts as present from its MTR presence bit or, for persistent-memory
 * DIMMs, from a valid temperature alone. Every slot is stamped with a packed id.
 */
#include "mem.h"

#include "chipset.h"
#include "cpu.h"
#include "cpu_generations.h"
#include "mem_reg_layout.h"

namespace {

// Bit 15 of a slot's MTR register marks it populated.
constexpr uint32_t kMtrPopulated = 1u << 15;

// 0, 85 and 255 are what an empty or unread slot's temperature register gives.
bool validTemperature(uint32_t t) { return t != 0 && t != 85 && t != 255; }

}  // namespace

// The layout comes from the package signature and is null on generations without register tables;
// the topology is not used.
MEM::MEM(CPU* cpu, Chipset* chipset, IMSR* hwAccess, CPUTopology*)
    : hwAccess(hwAccess), cpu(cpu), chipset(chipset), layout(memRegLayoutOf(cpu->getCPUSignature())) {}

MEM::~MEM() = default;

// Example: signature 0x50657 gives 0x50650.
uint32_t MEM::familyModel() const { return cpu->getCPUSignature() & 0xFFFFFFF0u; }

void MEM::init() {
    mmcfgBase = chipset->getMMCfgBaseAddr();
    // Clearing first makes a repeated init rebuild the tree instead of appending to it.
    memMC.clear();
    for (int i = 0; i < numMCs; ++i) {
        memMC.emplace_back(i);
        for (int j = 0; j < maxChannels; ++j) {
            memMC[i].channels.emplace_back(j);
            for (int k = 0; k < maxSlots; ++k) memMC[i].channels[j].slots.emplace_back(k);
        }
    }
    initMMIO();
    initMemRegisters();
    detectMemory();
    buildMXBs();
}

void MEM::detectMemory() {
    dimmCount = 0;
    // Without a layout no slot is read: all stay absent and dimmCount stays 0, yet ids are still
    // assigned below.
    if (layout) {
        for (int i = 0; i < numMCs; ++i) {
            int found = 0;
            for (int j = 0; j < maxChannels; ++j) {
                MemChann& chan = memMC[i].channels[j];
                for (int k = 0; k < maxSlots; ++k) {
                    MemSlot& slot = chan.slots[k];
                    // readPhysical32 gives 0 for a zero address, so a slot without an MTR register
                    // reads unpopulated.
                    bool populated = (readPhysical32(slot.mtrAddress) & kMtrPopulated) != 0;
                    bool persistent = false;
                    // Persistent-memory DIMMs answer with a temperature but leave the MTR bit clear.
                    if (!populated && validTemperature(readDIMMTemp(i, j, k))) {
                        populated = true;
                        persistent = true;
                    }
                    // Even a slot whose MTR bit is set needs a valid temperature to count as
                    // present.
                    slot.present = populated && validTemperature(readDIMMTemp(i, j, k));
                    slot.persistent = slot.present && persistent;
                    if (slot.present) {
                        chan.present = true;
                        ++dimmCount;
                        ++found;
                    }
                }
            }
            if (found > 0) memMC[i].present = true;
        }
    }
    uint32_t pkg = cpu->getPkgNum();
    // Four bits per field: package 1, controller 0, channel 2, slot 1 gives 0x1021.
    for (int i = 0; i < numMCs; ++i)
        for (int j = 0; j < maxChannels; ++j)
            for (int k = 0; k < maxSlots; ++k)
                memMC[i].channels[j].slots[k].id =
                    pkg << 12 | uint32_t(i) << 8 | uint32_t(j) << 4 | uint32_t(k);
}

void MEM::buildMXBs() {
    if (!processorGenerationOf(familyModel()).mxbRecords) return;
    // A record is added for every index, present or not, so memMXB[b] stays buffer b.
    for (int b = 0; b < maxMXBs; ++b) {
        memMXB.emplace_back(b);
        // Bit 1 of the index picks the controller: buffers 0 and 1 go to controller 0, 2 and 3 to
        // controller 1.
        int c = (b >> 1) & 1;
        if (c >= numMCs || !memMC[c].present) continue;
        MemMXB& mxb = memMXB.back();
        mxb.present = true;
        mxb.mc = c;
        mxb.pciDevice = c == 0 ? 16 : 30;
        bool even = (b & 1) == 0;
        for (int j = 0; j < maxMXBChannels; ++j) {
            MemMXBChann chan;
            // Even buffers serve channels from 0 at functions 4|j; odd buffers serve j+2 at
            // function j, so buffer 1, j=1 gives channel 3 at function 1.
            chan.mcChannel = even ? j : j + 2;
            chan.pciFunction = even ? (4u | uint32_t(j)) : uint32_t(j);
            mxb.channels.push_back(chan);
        }
    }
}

// The size check also refuses lookups made before init has built the tree.
bool MEM::inRange(int mc, int ch, int slot) const {
    return mc >= 0 && mc < numMCs && ch >= 0 && ch < maxChannels && slot >= 0 && slot < maxSlots &&
           size_t(mc) < memMC.size();
}

MemSlot* MEM::slotAt(int mc, int ch, int slot) {
    return inRange(mc, ch, slot) ? &memMC[mc].channels[ch].slots[slot] : nullptr;
}
