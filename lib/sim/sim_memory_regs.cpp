// The simulated memory controllers: per package, on the generations that have them, the DIMM
// registers (MTR presence, temperature status with sticky threshold events, thresholds) and
// each channel's counter box (box control with reset and freeze, four armed controls, four
// 64-bit counters of 64-byte lines). Corvath shows them as PCI configuration registers of
// its channel functions (so also through MMCFG); Nordale and Quorvel in one MMIO window per
// controller, placed by the base and BAR registers of bus 0's device 0 function 1.
// The package's DRAM energy counter advances with the DRAM power of the traffic.
#include <algorithm>
#include <memory>
#include <vector>

#include "mem.h"
#include "mem_generations.h"
#include "mem_reg_layout.h"
#include "sim/sim_chipset.h"
#include "sim/sim_cpu_regs.h"
#include "sim/sim_memory.h"
#include "sim/sim_populator.h"
#include "sim/sim_server.h"

namespace {

constexpr uint32_t kThresholdDefault = 0x005A5550;  // low 80, middle 85, high 90 degrees C
// Event bit of threshold level n is bit 26 + n, set by temperatureStatus.
constexpr uint32_t kEventShift = 26;
constexpr uint32_t kStickyMask = 0x1F000000;  // written ones clear these
constexpr uint32_t kMtrPresent = 0x8000 | 0x0C;
constexpr uint32_t kBoxResetControls = 0x1;
constexpr uint32_t kBoxResetCounters = 0x2;
constexpr uint32_t kBoxFreeze = 0x100;
// A control without this bit counts nothing in settle.
constexpr uint32_t kControlEnable = 0x400000;
// With a read or write umask from the layout this counts reads or writes; the other two events
// count persistent traffic (see countedKind).
constexpr uint32_t kEventCas = 0x04;
constexpr uint32_t kEventPmemRead = 0xE3;
constexpr uint32_t kEventPmemWrite = 0xE7;
// The controllers' MMIO region: base register value per package (<< 23), BAR of controller c.
constexpr uint32_t kMmioSelectBase = 0x1C0;
// Package n's base register reads 0x1C0 + 2n.
constexpr uint32_t kMmioSelectStep = 2;
constexpr uint32_t kBarStep = 0x40;
// Smaller than the 0x40 << 12 step between BARs, so the windows of one package never overlap.
constexpr uint64_t kWindowBytes = 0x28000;

// pci selects which fields apply: the configuration address with offset, or the physical address.
struct RegLoc {
    bool pci = false;
    int segment = 0;
    unsigned bus = 0, device = 0, function = 0, offset = 0;
    uint64_t address = 0;
};

struct Channel {
    unsigned pkg, mc, ch;
    // Indexed [register kind][slot].
    RegLoc slot[3][2];  // MTR, temperature status, threshold
    // Index is kind - PMON_BOX_CTL: 0 the box control, 1 to 4 the controls, 5 to 8 the counters.
    RegLoc reg[9];      // box control, controls 0-3, counters 0-3
};

struct Target {
    size_t channel;
    MEM_REGS kind;
    unsigned slot;
    unsigned half;  // byte offset inside a counter: 0 or 4
};

// Register values live in the server's own storage through peek and poke. The model holds only the
// channel map and the memory figures, and one instance is shared by every callback of the
// populator.
class Model {
public:
    Model(std::shared_ptr<SimMemory> memory, const MemRegLayout& layout)
        : mem(std::move(memory)), layout(layout) {}

    std::shared_ptr<SimMemory> mem;
    const MemRegLayout& layout;
    std::vector<Channel> channels;

    uint64_t read(SimServer& s, const Target& t, unsigned size) {
        Channel& c = channels[t.channel];
        switch (t.kind) {
        case DIMM_MTR: {
            const SimDimm* d = mem->dimmAt(c.mc, c.ch, t.slot);
            return d && !d->persistent ? kMtrPresent : 0;
        }
        case DIMM_TEMP_STAT: return temperatureStatus(s, c, t.slot);
        case DIMM_TEMP_THRT: return load(s, c.slot[DIMM_TEMP_THRT][t.slot], 4);
        default: break;
        }
        // Counted lines are credited before any counter or control is read, so a read always sees
        // an up-to-date count.
        settle(s, c);
        uint64_t v = load(s, c.reg[t.kind - PMON_BOX_CTL], t.kind >= PMON_CNTR0 ? 8 : 4);
        // A 4-byte read of the upper half (half 4) returns the high 32 bits of the counter.
        v >>= 8 * t.half;
        return size >= 8 ? v : v & 0xFFFFFFFFu;
    }

    void write(SimServer& s, const Target& t, unsigned size, uint64_t value) {
        Channel& c = channels[t.channel];
        switch (t.kind) {
        case DIMM_MTR: return;  // read-only
        case DIMM_TEMP_STAT: {
            RegLoc& at = c.slot[DIMM_TEMP_STAT][t.slot];
            // Write-one-to-clear: only sticky bits set in value are cleared, and other written
            // bits are ignored.
            store(s, at, 4, load(s, at, 4) & ~(value & kStickyMask));
            return;
        }
        // Only the three threshold bytes are kept.
        case DIMM_TEMP_THRT: store(s, c.slot[DIMM_TEMP_THRT][t.slot], 4, value & 0xFFFFFF); return;
        default: break;
        }
        // Settling first credits lines earned under the old control before the write changes it.
        settle(s, c);
        RegLoc& at = c.reg[t.kind - PMON_BOX_CTL];
        if (t.kind == PMON_BOX_CTL) {
            // The reset bits act once and are never stored; counters are zeroed before controls.
            if (value & kBoxResetCounters)
                for (int k = 0; k < 4; ++k) store(s, c.reg[5 + k], 8, 0);
            if (value & kBoxResetControls)
                for (int k = 0; k < 4; ++k) store(s, c.reg[1 + k], 4, 0);
            store(s, at, 4, value & ~uint64_t{kBoxResetCounters | kBoxResetControls});
            return;
        }
        if (t.kind >= PMON_CNTR0) {
            uint64_t old = load(s, at, 8);
            // Example: a 4-byte write at half 4 gives lanes 0xFFFFFFFF00000000 and replaces only
            // the high word.
            uint64_t lanes = (size >= 8 ? ~uint64_t{0} : 0xFFFFFFFFull) << (8 * t.half);
            store(s, at, 8, (old & ~lanes) | ((value << (8 * t.half)) & lanes));
            return;
        }
        store(s, at, 4, value & 0xFFFFFFFFu);
    }

private:
    static uint64_t load(SimServer& s, const RegLoc& r, unsigned size) {
        // Physical memory is read at its full size; configuration space is read as dwords, low
        // first.
        if (!r.pci) return s.peekPhysical(r.address, size);
        uint64_t v = s.peekPci(r.segment, r.bus, r.device, r.function, r.offset);
        if (size == 8) v |= uint64_t{s.peekPci(r.segment, r.bus, r.device, r.function, r.offset + 4)} << 32;
        return v;
    }
    static void store(SimServer& s, const RegLoc& r, unsigned size, uint64_t v) {
        if (!r.pci) return s.pokePhysical(r.address, size, v);
        s.pokePci(r.segment, r.bus, r.device, r.function, r.offset, uint32_t(v));
        if (size == 8) s.pokePci(r.segment, r.bus, r.device, r.function, r.offset + 4, uint32_t(v >> 32));
    }

    uint64_t temperatureStatus(SimServer& s, Channel& c, unsigned slot) {
        // An empty slot reads 0 and never touches the stored sticky bits.
        if (!mem->dimmAt(c.mc, c.ch, slot)) return 0;
        // Through a signed number: a temperature below zero fills the byte as a signed sensor's
        // reading does (two's complement); a negative double has no unsigned value.
        uint32_t t = uint32_t(int32_t(mem->dimmTemperature(c.pkg, c.mc, c.ch, slot) + 0.5)) & 0xFF;
        uint32_t thresholds = uint32_t(load(s, c.slot[DIMM_TEMP_THRT][slot], 4));
        RegLoc& at = c.slot[DIMM_TEMP_STAT][slot];
        uint32_t sticky = uint32_t(load(s, at, 4)) & kStickyMask;
        for (unsigned level = 0; level < 3; ++level)
            if (t >= ((thresholds >> (8 * level)) & 0xFF)) sticky |= 1u << (kEventShift + level);
        store(s, at, 4, sticky);
        return sticky | t;
    }

    // What an armed control counts: 0 reads, 1 writes, 2 persistent reads, 3 persistent writes.
    unsigned countedKind(uint32_t control) const {
        uint32_t event = control & 0xFF, umask = (control >> 8) & 0xFF;
        // The read and write umasks come from the layout's first two counter events. Reads are
        // tested first, so a umask holding both counts as reads.
        uint32_t readMask = (layout.counterEvents[0] >> 8) & 0xFF,
                 writeMask = (layout.counterEvents[1] >> 8) & 0xFF;
        if (event == kEventCas && (umask & readMask)) return 0;
        if (event == kEventCas && (umask & writeMask)) return 1;
        if (event == kEventPmemRead) return 2;
        if (event == kEventPmemWrite) return 3;
        return 4;  // nothing this model counts
    }

    // Brings the channel's counters up to now.
    void settle(SimServer& s, Channel& c) {
        bool frozen = (load(s, c.reg[0], 4) & kBoxFreeze) != 0;
        for (unsigned k = 0; k < 4; ++k) {
            uint32_t control = uint32_t(load(s, c.reg[1 + k], 4));
            // Frozen or unarmed counters still call linesSince with kind 4 so their elapsed time
            // passes uncounted.
            unsigned kind = frozen || !(control & kControlEnable) ? 4 : countedKind(control);
            uint64_t lines = mem->linesSince(c.pkg, c.mc, c.ch, k, kind);
            // A zero gain skips the store.
            if (lines) store(s, c.reg[5 + k], 8, load(s, c.reg[5 + k], 8) + lines);
        }
    }
};

void definePciRegister(SimServer& s, std::shared_ptr<Model> model, const RegLoc& r, const Target& t,
                       uint32_t initial) {
    SimRegisterDef def(SimScope::Package, initial);
    def.onRead = [model, t](SimServer& server, const SimRegRef&, uint64_t* value) {
        *value = model->read(server, t, 4);
        return true;
    };
    // The value returned is re-read after the model's store, so a write shows the register as it
    // now stands: cleared sticky bits, masked thresholds, dropped reset bits.
    def.onWrite = [model, t, r](SimServer& server, const SimRegRef&, uint64_t written, uint64_t* value) {
        model->write(server, t, 4, written);
        *value = server.peekPci(r.segment, r.bus, r.device, r.function, r.offset);
        return true;
    };
    s.definePci(r.segment, r.bus, r.device, r.function, r.offset, def);
}

// --- Where the controllers' registers live in configuration space

// What of the controllers the profile's generation has registers for: no more units than the
// generation's memory model walks.
struct Controllers {
    const MemRegLayout* layout = nullptr;
    // true: registers in channel functions; false: MMIO windows.
    bool pci = false;  // channel functions, else windows placed by bus 0's device 0 function 1
    unsigned mcs = 0, chans = 0, slots = 0;
};

bool controllersOf(const SimProfile& p, Controllers* c) {
    c->layout = memRegLayoutOf(p.signature);
    // Without a layout for the signature or any bus numbers, no controller registers are defined
    // and no functions are told.
    if (!c->layout || p.busNumbers.empty()) return false;
    c->pci = c->layout->access == MemRegAccess::Pci;
    const MemGeneration& generation = memGenerationOf(p.signature);
    // Each count is capped by the generation's own, so the profile can never place registers
    // beyond what the generation's memory model walks.
    c->mcs = std::min(p.memControllers, unsigned(generation.controllers));
    c->chans = std::min(p.channelsPerController, unsigned(generation.channels));
    c->slots = std::min(p.slotsPerChannel, unsigned(generation.slots));
    return true;
}

// The function whose registers place package pkg's controller windows.
SimPciFunction windowSelect(const SimProfile& p, unsigned pkg) {
    return {SimChipset::uncoreSegment(p, pkg), SimChipset::uncoreBus(p, pkg, 0), 0, 1};
}

// The function of channel ch of controller mc of package pkg.
SimPciFunction channelFunction(const SimProfile& p, const Controllers& c, unsigned pkg, unsigned mc,
                               unsigned ch) {
    // channelFunctions is indexed with three entries per controller.
    const auto& fn = c.layout->channelFunctions[mc * 3 + ch];
    return {SimChipset::uncoreSegment(p, pkg), SimChipset::uncoreBus(p, pkg, 2), fn.device, fn.function};
}

// Lists exactly the functions populateMemory defines: the window-select function in window mode,
// the channel functions in PCI mode. Fitting checks PCI fault words against these.
void tellMemoryFunctions(const SimProfile& p, std::vector<SimPciFunction>* functions) {
    Controllers c;
    if (!controllersOf(p, &c)) return;
    for (unsigned pkg = 0; pkg < p.packages; ++pkg) {
        if (!c.pci) functions->push_back(windowSelect(p, pkg));
        // The c.pci test in the loop condition skips channel functions in window mode.
        for (unsigned mc = 0; c.pci && mc < c.mcs; ++mc)
            for (unsigned ch = 0; ch < c.chans; ++ch)
                functions->push_back(channelFunction(p, c, pkg, mc, ch));
    }
}

// --- Their registers

void populateMemory(const SimProfile& p, SimServer& s) {
    auto memory = std::make_shared<SimMemory>(p);
    // Attached even when the generation has no controller registers, so DRAM energy still
    // advances.
    SimMemory::attach(s, memory);

    // DRAM energy: the counter gains what the package's DRAM used since it was last read.
    if (const SimRegisterDef* old = s.msrDef(kDramEnergyMsr)) {
        SimRegisterDef def = *old;
        double unit = SimCpuRegs::dramEnergyUnit(p);
        def.onRead = [memory, unit](SimServer& server, const SimRegRef& ref, uint64_t* value) {
            uint64_t gained = uint64_t(memory->dramJoulesSince(ref.instance) * unit);
            *value = (*value + gained) & 0xFFFFFFFFu;
            server.pokeMsr(ref.cpu, kDramEnergyMsr, *value);
            return true;
        };
        s.defineMsr(kDramEnergyMsr, def);
    }

    Controllers controllers;
    if (!controllersOf(p, &controllers)) return;
    const MemRegLayout* layout = controllers.layout;
    const bool pci = controllers.pci;
    const unsigned mcs = controllers.mcs, chans = controllers.chans, slots = controllers.slots;
    auto model = std::make_shared<Model>(memory, *layout);

    for (unsigned pkg = 0; pkg < p.packages; ++pkg) {
        // Example: package 1 has base (0x1C0 + 2) << 23 = 0xE1000000.
        uint64_t mmioBase = uint64_t{kMmioSelectBase + kMmioSelectStep * pkg} << 23;
        if (!pci) {
            const SimPciFunction select = windowSelect(p, pkg);
            s.definePci(select, kMmioBaseOffset,
                        SimRegisterDef::packageReadOnly(kMmioSelectBase + kMmioSelectStep * pkg));
            for (unsigned mc = 0; mc < mcs; ++mc)
                s.definePci(select, layout->barOffset + 4 * mc,
                            SimRegisterDef::packageReadOnly(kBarStep * (mc + 1)));
        }
        for (unsigned mc = 0; mc < mcs; ++mc) {
            // Example: controller 0 of package 1 sits at 0xE1000000 | (0x40 << 12) = 0xE1040000,
            // and controller 1 sits at 0xE1080000.
            uint64_t window = mmioBase | (uint64_t{kBarStep * (mc + 1)} << 12);
            std::map<uint64_t, Target> windowTargets;
            for (unsigned ch = 0; ch < chans; ++ch) {
                Channel c{pkg, mc, ch, {}, {}};
                RegLoc base;
                if (pci) {
                    const SimPciFunction f = channelFunction(p, controllers, pkg, mc, ch);
                    base.pci = true;
                    base.segment = f.segment;
                    base.bus = f.bus;
                    base.device = f.device;
                    base.function = f.function;
                }
                // In PCI mode the layout offset alone places a register in its channel function;
                // in window mode channels follow one another by channelStride.
                auto place = [&](uint32_t offset) {
                    RegLoc r = base;
                    if (pci)
                        r.offset = offset;
                    else
                        r.address = window + offset + layout->channelStride * ch;
                    return r;
                };
                for (unsigned kind = 0; kind < 3; ++kind)
                    for (unsigned k = 0; k < slots; ++k)
                        c.slot[kind][k] = place(layout->slotOffsets[kind][k]);
                for (unsigned i = 0; i < 9; ++i) c.reg[i] = place(layout->channelOffsets[i]);
                // The channel's position in the model; Targets refer to it by this index.
                size_t index = model->channels.size();
                model->channels.push_back(c);

                // Every register of the channel with the target it stands for.
                auto each = [&](const RegLoc& r, const Target& t, uint32_t initial) {
                    if (pci)
                        definePciRegister(s, model, r, t, initial);
                    else
                        windowTargets[r.address - window] = t;
                };
                for (unsigned kind = 0; kind < 3; ++kind) {
                    for (unsigned k = 0; k < slots; ++k) {
                        uint32_t initial = kind == DIMM_TEMP_THRT ? kThresholdDefault : 0;
                        each(c.slot[kind][k], {index, MEM_REGS(kind), k, 0}, initial);
                        // The default is written only where the memory still reads 0, so a
                        // threshold already stored there is kept.
                        if (!pci && kind == DIMM_TEMP_THRT && s.peekPhysical(c.slot[kind][k].address, 4) == 0)
                            s.pokePhysical(c.slot[kind][k].address, 4, kThresholdDefault);
                    }
                }
                for (unsigned i = 0; i < 9; ++i) {
                    MEM_REGS kind = MEM_REGS(PMON_BOX_CTL + i);
                    each(c.reg[i], {index, kind, 0, 0}, 0);
                    if (kind >= PMON_CNTR0) {
                        // A 64-bit counter gets a second target 4 bytes up with half 4. Both
                        // offset and address move because only one of them is used.
                        RegLoc high = c.reg[i];
                        high.offset += 4;
                        high.address += 4;
                        each(high, {index, kind, 0, 4}, 0);
                    }
                }
            }
            if (pci) continue;
            SimWindowDef def(kWindowBytes);
            // Captures a copy of this controller's map; an offset with no register refuses the
            // access.
            def.onRead = [model, window, windowTargets](SimServer& server, uint64_t address, unsigned size,
                                                        uint64_t* value) {
                auto it = windowTargets.find(address - window);
                if (it == windowTargets.end()) return false;
                *value = model->read(server, it->second, size);
                return true;
            };
            def.onWrite = [model, window, windowTargets](SimServer& server, uint64_t address, unsigned size,
                                                         uint64_t value) {
                auto it = windowTargets.find(address - window);
                if (it == windowTargets.end()) return false;
                model->write(server, it->second, size, value);
                return true;
            };
            s.defineWindow(window, def);
        }
    }
}

// Registers this populator under the name "memory", with its register definer and function lister.
SimPopulator memoryPopulator("memory", populateMemory, tellMemoryFunctions);

}  // namespace
