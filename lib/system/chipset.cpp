/*
 * Reads one package's uncore and hub registers through the IMSR access object, in three ways: PCI
 * configuration reads by bus, device, function and offset; reads through the socket's MMCFG
 * window; and memory-mapped reads of the hub's thermal window. The constructor runs init() first,
 * which finds the MMCFG base that readMmcfg needs, so getCAPID and the hub identity getters only
 * work once that base is set. It then caches both halves of the thermal BAR, which checkValid and
 * every thermal read use. A layout chosen from the CPU signature decides where the base and
 * capability registers sit. Failed reads give 0 rather than an error.
 */
#include "chipset.h"

#include "cpu.h"
#include "cpu_generations.h"
#include "imsr.h"

namespace {

// In UncoreLayout order: base device and offset, split window, CAPID bus index, CAPID7-9.
const ChipsetLayout kChipsetLayouts[] = {
    {5, 0x84, false, 0, {0, 0, 0}},
    {5, 0x90, false, 0, {0, 0, 0}},
    {5, 0x90, true, 1, {0xA8, 0, 0}},
    {0, 0x90, true, 1, {0xA0, 0xAC, 0xB0}},
};

// Hub identity and thermal device (bus 0).
constexpr unsigned kThermalDevice = 20, kThermalFunction = 2;
constexpr unsigned kHubDevice = 31, kHubFunction = 0;
// Thermal window offsets.
constexpr unsigned kTemp = 0x00, kEnable = 0x08, kCtrip = 0x10, kAlertHigh = 0x14, kAlertLow = 0x18,
                   kHotLevel = 0x60, kAlertStatus = 0x80;
// Clears the low 12 bits, so the BAR keeps only its 4 KiB aligned address.
constexpr uint32_t kTbarMask = 0xFFFFF000u;

struct HubName {
    uint32_t deviceId;
    const char* name;
};
const HubName kHubNames[] = {
    // clang-format off
    {0xA1C1, "HLN-1G"}, {0xA1C2, "HLN-2"}, {0xA1C3, "HLN-4"},          {0xA1C4, "HLN-E"},
    {0xA1C5, "HLN-M"},  {0xA1C6, "HLN-T"}, {0xA1C7, "HLN-L"},          {0xA242, "HLN-4 Supersku"},
    {0xA243, "HLN-T80 Supersku"},
    // clang-format on
};

}  // namespace

const ChipsetLayout& chipsetLayoutOf(uint32_t signature) {
    // The uncore enum value is used as the index, so its order must match kChipsetLayouts entry
    // for entry.
    return kChipsetLayouts[static_cast<int>(processorGenerationOf(signature).uncore)];
}

unsigned ChipsetLayout::capidOffset(int n) const {
    static const unsigned kCommon[7] = {0x84, 0x88, 0x8C, 0x90, 0x94, 0x98, 0x9C};
    // Out-of-range n gives 0, which getCAPID treats as a register the generation lacks.
    if (n < 0 || n > 9) return 0;
    // For n = 8, extraCapidOffsets[1] is used; in the last layout that is 0xAC.
    return n < 7 ? kCommon[n] : extraCapidOffsets[n - 7];
}

Chipset::Chipset(int socket, CPU* cpu0, CPU* cpu, IMSR* msr)
    : cpu(cpu), cpu0(cpu0), msr(msr), socket(socket) {
    init();
    tbar = getPCH_TBAR();
    tbarh = getPCH_TBARH();
}

// Masks off the low four stepping bits, so every stepping of one model gets the same layout.
uint32_t Chipset::familyModel() const { return cpu->getCPUSignature() & 0xFFFFFFF0u; }

uint32_t Chipset::readConfig(unsigned bus, unsigned device, unsigned function, unsigned offset) {
    _READ_PCI_INBUFFER in{bus, device, function, offset};
    unsigned out = 0;
    if (!msr->readPci(socket, &in, &out)) return 0;
    return out;
}

uint32_t Chipset::readMmcfg(unsigned bus, unsigned device, unsigned function, unsigned offset) {
    if (mmcfgBase == 0) return 0;
    // The 64-bit base is passed as a low dword followed by a high dword.
    unsigned base[2] = {static_cast<unsigned>(mmcfgBase), static_cast<unsigned>(mmcfgBase >> 32)};
    unsigned out = 0;
    if (!msr->readMemory(base, int(bus), int(device), int(function), int(offset), 4, &out)) return 0;
    return out;
}

void Chipset::init() {
    mmcfgBase = 0;
    uint32_t base = static_cast<uint32_t>(getMMCfgBase());
    // A register that reads as 0 or all ones means there is no window to address.
    if (base == 0 || base == 0xFFFFFFFFu) return;
    mmcfgBase = base;

    // Bits 3:1 of the rule give the length: 0 means 8 targets, 1 means 4, 2 means 2, and anything
    // else means 1.
    unsigned length = (getMMCfgRule() >> 1) & 7;
    unsigned targets = length == 0 ? 8 : length == 1 ? 4 : length == 2 ? 2 : 1;
    if (chipsetLayoutOf(familyModel()).splitsWindow && targets != 1) {
        unsigned per = 8 / targets;
        // With 4 targets, per is 2, so target id 5 falls in group 2 and the base moves up by 2 <<
        // 28 = 0x20000000.
        mmcfgBase += uint64_t{getMMCfgTargetId() / per} << 28;
    }
}

uint64_t Chipset::getMMCfgBase() {
    const ChipsetLayout& g = chipsetLayoutOf(familyModel());
    return readConfig(0, g.baseDevice, 0, g.baseOffset);
}

uint64_t Chipset::getMMCfgRule() { return readConfig(cpu0->getBusNo(1), 29, 1, 0xC0); }

uint32_t Chipset::getMMCfgTargetList() { return readConfig(cpu->getBusNo(1), 29, 1, 0xEC); }

uint32_t Chipset::getMMCfgTargetId() {
    uint32_t list = getMMCfgTargetList();
    // Returns the index of the first 4-bit entry whose bit 3 is set; when no entry has it, the top
    // nibble is used.
    for (unsigned i = 0; i < 8; ++i)
        if ((list >> (4 * i)) & 0x8) return i;
    return list >> 28;
}

uint32_t Chipset::getCAPID(int n) {
    const ChipsetLayout& g = chipsetLayoutOf(familyModel());
    unsigned offset = g.capidOffset(n);
    if (offset == 0) return 0;
    // The bus comes from the layout's capidBusIndex, and the registers are read at device 30,
    // function 3.
    return readMmcfg(cpu->getBusNo(g.capidBusIndex), 30, 3, offset);
}

uint32_t Chipset::getPCH_TBAR() { return readConfig(0, kThermalDevice, kThermalFunction, 0x10) & kTbarMask; }

uint32_t Chipset::getPCH_TBARH() { return readConfig(0, kThermalDevice, kThermalFunction, 0x14); }

uint32_t Chipset::getPCH_MSE() { return (readConfig(0, kThermalDevice, kThermalFunction, 0x04) >> 1) & 1; }

uint32_t Chipset::getPCH_DID() { return readMmcfg(0, kHubDevice, kHubFunction, 0) >> 16; }

uint32_t Chipset::getPCH_VID() { return readMmcfg(0, kHubDevice, kHubFunction, 0) & 0xFFFF; }

uint32_t Chipset::getPCH_SID() { return readMmcfg(0, kHubDevice, kHubFunction, 8) & 0xFF; }

bool Chipset::checkValid() {
    // A BAR of all ones is an absent device; one of 0 would map page 0.
    if (tbar == kTbarMask || tbarh == 0xFFFFFFFFu || (tbar == 0 && tbarh == 0)) return false;
    // The BAR must also have memory space enabled, and the hub's revision id must be above 1.
    return getPCH_MSE() != 0 && getPCH_SID() > 1;
}

uint32_t Chipset::readThermal(unsigned offset) {
    unsigned base[2] = {tbar, tbarh};
    unsigned out = 0;
    if (!msr->readIoMemory(base, 0, 0, 0, int(offset), 4, &out)) return 0;
    return out;
}

double Chipset::thermalRegister(unsigned offset) {
    // Validity is checked again on every call, so each thermal read also makes the MSE and SID
    // reads.
    if (!checkValid()) return 0.0;
    // A raw value of 250 gives 250 / 2 - 50 = 75 degrees.
    return thermalDegrees(readThermal(offset));
}

double Chipset::getPCH_Temp() { return thermalRegister(kTemp); }
double Chipset::getPCH_PHL() { return thermalRegister(kHotLevel); }
double Chipset::getPCH_CTRIP() { return thermalRegister(kCtrip); }
double Chipset::getPCH_TAHV() { return thermalRegister(kAlertHigh); }
double Chipset::getPCH_TALV() { return thermalRegister(kAlertLow); }

uint32_t Chipset::getPCH_TSEL() { return checkValid() ? readThermal(kEnable) & 1 : 0; }
uint32_t Chipset::getPCH_ETS() { return getPCH_TSEL(); }
uint32_t Chipset::getPCH_TAS() { return checkValid() ? readThermal(kAlertStatus) & 3 : 0; }

void Chipset::clearPCH_TAS() {
    if (!checkValid()) return;
    unsigned base[2] = {tbar, tbarh};
    unsigned bothBits = 3;
    // Writes only one byte of 3 to the status offset, which clears both alert bits.
    msr->writeIoMemory(base, 0, 0, 0, int(kAlertStatus), 1, &bothBits);
}

std::string Chipset::getPCH_DevName() {
    uint32_t id = getPCH_DID();
    for (const auto& h : kHubNames)
        if (h.deviceId == id) return h.name;
    return "Unknown Device Type";
}

uint64_t Chipset::getRaplLimit() { return readConfig(31, 30, 0, 0xE8); }

uint32_t Chipset::getCPUBusNo() {
    // The QRV test generation keeps the bus number at a different device and offset.
    if (generationTestOf(cpu->getCPUSignature()) == GenerationTest::QRV) return readConfig(8, 3, 0, 0x190);
    return readConfig(0, 2, 0, 0x104);
}
