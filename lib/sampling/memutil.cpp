/*
 * Samples DRAM power, DIMM and MXB temperatures and per-channel controller bandwidth, and owns the
 * memory-controller counter programming. initialize saves each channel's control registers once,
 * then programs the counters. programMCCounter marks the registers it changed, and cleanUp writes
 * back only those. All three walk the channels in the same controller-outer, channel-inner order
 * that indexes savedControls. Each sampler takes one tick and steps its TimeSamples through
 * CounterEngine with it, and the getters return null, 0 or false for indices outside the
 * controller or MXB trees.
 */
#include "memutil.h"

#include "counterengine.h"
#include "cpu_generations.h"
#include "cpu.h"
#include "cpuutil.h"

namespace {

constexpr double kMaxChannelMBps = 999999.0;

}  // namespace

MEMUtil::MEMUtil(CPU* cpu, MEM* mem, Chipset* chipset, IMSR* msr, CPUTopology* topology)
    : msr_(msr), cpu_(cpu), mem_(mem), chipset_(chipset), topology_(topology) {}

MEMUtil::~MEMUtil() = default;

// Clears the low four bits of the signature, so signatures that differ only there map to the same
// generation entry.
uint32_t MEMUtil::familyModel() const { return cpu_->getCPUSignature() & 0xFFFFFFF0u; }

bool MEMUtil::hasCounterTables() const { return processorGenerationOf(familyModel()).memCounterTables(); }

void MEMUtil::initialize() {
    // Without counter tables nothing is saved or programmed, so cleanUp later finds no saved
    // controls and writes nothing back.
    if (!hasCounterTables()) return;
    // A second initialisation must not take our own programming for the original settings.
    if (savedControls.empty()) saveMCControls();
    programMCCounter();
}

// Appends one vector of kPmonControlRegs entries per channel; its position is the index that
// programMCCounter and cleanUp compute with the same loops, and saved records whether the read
// succeeded.
void MEMUtil::saveMCControls() {
    for (int mc = 0; mc < numMCs(); ++mc) {
        for (int ch = 0; ch < maxChannels(); ++ch) {
            std::vector<SavedControl> channel(MEM::kPmonControlRegs);
            for (int reg = 0; reg < MEM::kPmonControlRegs; ++reg)
                channel[reg].saved = mem_->readPmonControl(mc, ch, reg, &channel[reg].value);
            savedControls.push_back(channel);
        }
    }
}

void MEMUtil::programMCCounter() {
    size_t index = 0;
    for (int mc = 0; mc < numMCs(); ++mc) {
        for (int ch = 0; ch < maxChannels(); ++ch, ++index) {
            // changed is a bitmask of the registers written, so 0b101 marks registers 0 and 2;
            // channels past the saved set are still programmed but not tracked.
            const unsigned changed = mem_->programMCCounter(mc, ch);
            if (index >= savedControls.size()) continue;
            for (int reg = 0; reg < MEM::kPmonControlRegs; ++reg)
                if (changed >> reg & 1) savedControls[index][reg].written = true;
        }
    }
}

// Restores each control that programMCCounter wrote and returns the ones it could not, because
// they were never saved or their write failed; untouched registers are skipped.
std::vector<MEMUtil::ControlLeft> MEMUtil::cleanUp() {
    std::vector<ControlLeft> left;
    size_t index = 0;
    for (int mc = 0; mc < numMCs(); ++mc) {
        for (int ch = 0; ch < maxChannels() && index < savedControls.size(); ++ch, ++index) {
            // The controls first and the box control last: the box then takes its found state
            // over controls already as found.
            for (int n = 1; n <= MEM::kPmonControlRegs; ++n) {
                // With four registers, n runs 1 to 4 and reg takes 1, 2, 3, then 0, so register 0
                // is written last.
                const int reg = n % MEM::kPmonControlRegs;
                const SavedControl& found = savedControls[index][reg];
                if (!found.written || (found.saved && mem_->writePmonControl(mc, ch, reg, found.value)))
                    continue;
                left.push_back({mc, ch, reg, found.saved, false, 0, found.value});
            }
        }
    }
    // Cleared so that a later initialize saves the registers afresh.
    savedControls.clear();
    // Read once every write-back is done.
    for (ControlLeft& control : left)
        control.known = mem_->readPmonControl(control.mc, control.ch, control.reg, &control.value);
    return left;
}

uint64_t MEMUtil::getTick() { return static_cast<uint64_t>(CPUUtil::getTick()); }

void MEMUtil::update(TimeSamples* rec, uint64_t value) { updateAt(rec, value, getTick()); }

void MEMUtil::updateMCCounter(TimeSamples* rec, uint64_t value) { updateMCCounterAt(rec, value, getTick()); }

// DRAM energy steps are scaled by the CPU's DRAM energy unit, while controller line counters pass
// a unit of 0.
void MEMUtil::updateAt(TimeSamples* rec, uint64_t value, uint64_t now) {
    *rec = CounterEngine::step(*rec, CounterEngine::Kind::DramEnergy, value, now, cpu_->getDramEnergyUnit(),
                               tracking());
}

void MEMUtil::updateMCCounterAt(TimeSamples* rec, uint64_t value, uint64_t now) {
    *rec = CounterEngine::step(*rec, CounterEngine::Kind::MemLines, value, now, 0, tracking());
}

// Each sampler looks at the clock once, before its registers, and times all of them by it.
void MEMUtil::sampleDramPower(TimeSamples* rec) {
    const uint64_t now = getTick();
    if (mem_->hasDramEnergy()) updateAt(rec, static_cast<uint64_t>(mem_->dramEnergy()), now);
}

// Reads each present slot and updates its current value and extremes. It returns the sum and adds
// the slots read to *count, which it only increments, so the caller must zero it first.
uint32_t MEMUtil::sampleControllerDimmTemps(int mc, uint32_t* count) {
    MemMC& c = mem_->getMemMC()[mc];
    uint32_t sum = 0;
    for (int ch = 0; ch < maxChannels(); ++ch) {
        for (int slot = 0; slot < maxSlots(); ++slot) {
            MemSlot& s = c.channels[ch].slots[slot];
            if (!s.present) continue;
            uint32_t t = mem_->readDIMMTemp(mc, ch, slot);
            s.temperature.current = t;
            trackExtremes(t, s.temperature.min, s.temperature.max, tracking());
            sum += t;
            ++*count;
        }
    }
    return sum;
}

// Each controller's entry gets the truncated mean of its present DIMMs: 40 and 45 give 85/2 = 42.
// Absent controllers stay 0, and the loop stops at the shortest of numMCs, mcAvg and the
// controller tree.
void MEMUtil::sampleDimmTemp(std::vector<uint32_t>& mcAvg) {
    if (!mem_->hasDimmTemperature()) return;
    auto& mcs = mem_->getMemMC();
    for (int mc = 0; mc < numMCs() && size_t(mc) < mcAvg.size() && size_t(mc) < mcs.size(); ++mc) {
        mcAvg[mc] = 0;
        if (!mcs[mc].present) continue;
        uint32_t count = 0;
        mcAvg[mc] = sampleControllerDimmTemps(mc, &count);
        if (mcAvg[mc] != 0) mcAvg[mc] /= count ? count : 1;
    }
}

// Updates the current and extreme temperature of each channel of every present MXB, bounded by
// both maxMXBChannels and the tree.
void MEMUtil::sampleMXBTemp(std::vector<uint32_t>&) {
    if (!mem_->hasDimmTemperature()) return;
    auto& mxbs = mem_->getMemMXB();
    for (int b = 0; b < maxMXBs() && size_t(b) < mxbs.size(); ++b) {
        if (!mxbs[b].present) continue;
        for (int ch = 0; ch < maxMXBChannels() && size_t(ch) < mxbs[b].channels.size(); ++ch) {
            MemTemperature& rec = mxbs[b].channels[ch].temperature;
            rec.current = mem_->readMXBTemp(b, ch);
            trackExtremes(rec.current, rec.min, rec.max, tracking());
        }
    }
}

void MEMUtil::sampleMCBandwidth(MEMExtSamples& ext) {
    const uint64_t now = getTick();
    // The totals restart each pass and are rebuilt from the channel values below.
    ext.readBw = ext.writeBw = ext.nvlxReadBw = ext.nvlxWriteBw = 0;
    size_t index = 0;
    for (int mc = 0; mc < numMCs(); ++mc) {
        for (int ch = 0; ch < maxChannels(); ++ch, ++index) {
            // A record set smaller than the tree ends the pass instead of overrunning it.
            if (index >= ext.channels.size() || !ext.channels[index]) return;
            MEMChanSamples& r = *ext.channels[index];
            Tracked<double>* values[4] = {&r.read, &r.write, &r.nvlxRead, &r.nvlxWrite};
            // k selects counter and value in step: 0 read, 1 write, 2 and 3 the nvlx pair.
            for (int k = 0; k < 4; ++k) {
                double kept = values[k]->value;
                updateMCCounterAt(&r.counters[k], mem_->getMCCounter(mc, ch, static_cast<MC_COUNTERS>(k)),
                                  now);
                values[k]->set(r.counters[k].rate, tracking());
                // A rate above kMaxChannelMBps puts back the value held before this step.
                if (values[k]->value > kMaxChannelMBps) values[k]->value = kept;
            }
            ext.readBw += r.read.value;
            ext.writeBw += r.write.value;
            ext.nvlxReadBw += r.nvlxRead.value;
            ext.nvlxWriteBw += r.nvlxWrite.value;
        }
    }
}

// Steps dramEnergy and sums DIMM temperatures over the controller tree; the sum is divided by
// getDimmCount(), and a zero sum or zero count leaves it undivided.
void MEMUtil::sample() {
    const uint64_t now = getTick();
    if (mem_->hasDramEnergy()) updateAt(&dramEnergy, static_cast<uint64_t>(mem_->dramEnergy()), now);
    avgDimmTemp = 0;
    auto& mcs = mem_->getMemMC();
    uint32_t count = 0;
    for (int mc = 0; mc < numMCs() && size_t(mc) < mcs.size(); ++mc)
        avgDimmTemp += sampleControllerDimmTemps(mc, &count);
    if (avgDimmTemp > 0 && getDimmCount() > 0) avgDimmTemp /= getDimmCount();
}

// Returns the slot only when all three indices fall inside the tree, so the callers below treat
// null as absent.
MemSlot* MEMUtil::slotAt(int mc, int ch, int slot) {
    auto& mcs = mem_->getMemMC();
    if (mc < 0 || size_t(mc) >= mcs.size() || ch < 0 || size_t(ch) >= mcs[mc].channels.size() || slot < 0 ||
        size_t(slot) >= mcs[mc].channels[ch].slots.size())
        return nullptr;
    return &mcs[mc].channels[ch].slots[slot];
}

MemMXB* MEMUtil::mxbAt(int mxb) {
    auto& mxbs = mem_->getMemMXB();
    return mxb >= 0 && size_t(mxb) < mxbs.size() ? &mxbs[mxb] : nullptr;
}

MemTemperature* MEMUtil::temperature(int mc, int ch, int slot) {
    MemSlot* s = slotAt(mc, ch, slot);
    return s ? &s->temperature : nullptr;
}

MemTemperature* MEMUtil::temperatureMXB(int mxb, int ch) {
    MemMXB* b = mxbAt(mxb);
    return b && ch >= 0 && size_t(ch) < b->channels.size() ? &b->channels[ch].temperature : nullptr;
}

uint32_t MEMUtil::dimmThreshold(int level, int mc, int ch, int slot) {
    return mem_->readDIMMThresholdTemp(static_cast<MEM::DIMM_TEMP_THR>(level), mc, ch, slot);
}

// Levels 0 to 2 select status bit 26 + level, so level 1 reads bit 27; any other level gives 0.
uint32_t MEMUtil::dimmTempAsserted(int level, int mc, int ch, int slot) {
    if (level < 0 || level > 2) return 0;
    return (mem_->readDIMMTempStatus(mc, ch, slot) >> (26 + level)) & 1u;
}

void MEMUtil::clearTLog(int mc, int ch, int slot) { mem_->clearTLog(mc, ch, slot); }

bool MEMUtil::isMemMCValid(int mc) {
    auto& mcs = mem_->getMemMC();
    return mc >= 0 && size_t(mc) < mcs.size() && mcs[mc].present;
}

bool MEMUtil::isMemChannValid(int mc, int ch) {
    auto& mcs = mem_->getMemMC();
    return mc >= 0 && size_t(mc) < mcs.size() && ch >= 0 && size_t(ch) < mcs[mc].channels.size() &&
           mcs[mc].channels[ch].present;
}

bool MEMUtil::isDimmValid(int mc, int ch, int slot) {
    MemSlot* s = slotAt(mc, ch, slot);
    return s && s->present;
}

bool MEMUtil::isDVKDimm(int mc, int ch, int slot) {
    MemSlot* s = slotAt(mc, ch, slot);
    return s && s->persistent;
}

bool MEMUtil::isMXBValid(int mxb) {
    MemMXB* b = mxbAt(mxb);
    return b && b->present;
}

// An unknown MXB also yields 0, the same as controller 0.
int MEMUtil::getMCNumFromMXB(int mxb) {
    MemMXB* b = mxbAt(mxb);
    return b ? b->mc : 0;
}

int MEMUtil::getMCChanFromMXB(int mxb, int ch) {
    MemMXB* b = mxbAt(mxb);
    return b && ch >= 0 && size_t(ch) < b->channels.size() ? b->channels[ch].mcChannel : 0;
}

// True only when the generation entry marks MXB platforms and the platform ID equals 7.
bool MEMUtil::isMXBPlatform() {
    return processorGenerationOf(familyModel()).mxbPlatform && cpu_->getPlatformID() == 7;
}

// Channels of absent controllers are not counted even when they are marked present.
int MEMUtil::getNumberChanActive() {
    int active = 0;
    for (const MemMC& mc : mem_->getMemMC()) {
        if (!mc.present) continue;
        for (const MemChann& ch : mc.channels)
            if (ch.present) ++active;
    }
    return active;
}
