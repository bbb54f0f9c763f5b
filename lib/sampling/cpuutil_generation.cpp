// Processor generation tests and names: each generation is one row of family-models and
// a stepping range; the names and texts are tables over those tests.
#include "chipset.h"
#include "cpu.h"
#include "cpuutil.h"

namespace {

struct GenerationRow {
    uint32_t familyModels[3];  // unused entries 0
    unsigned firstStepping;
    unsigned lastStepping;
};

constexpr GenerationRow kTNW_MRWServer = {{0x306E0, 0x206D0}, 0, 15};
constexpr GenerationRow kOKD = {{0x306F0, 0x306C0}, 0, 15};
constexpr GenerationRow kPLM = {{0x406F0, 0x40660}, 0, 15};
// CVT, UMB and FMT share family-model 0x50650 and are told apart by stepping.
constexpr GenerationRow kCVT = {{0x50650, 0x506E0, 0x50680}, 0, 4};
constexpr GenerationRow kUMB = {{0x50650, 0x506E0}, 5, 9};
constexpr GenerationRow kFMT = {{0x50650}, 10, 15};
constexpr GenerationRow kNDL = {{0x606A0}, 0, 15};
constexpr GenerationRow kNDL_D = {{0x606C0}, 0, 15};
constexpr GenerationRow kQRV = {{0x806F0}, 0, 15};

bool matches(const GenerationRow& row, uint32_t signature) {
    uint32_t familyModel = signature & 0xFFFFFFF0u;
    unsigned stepping = signature & 0xF;
    if (stepping < row.firstStepping || stepping > row.lastStepping) return false;
    for (uint32_t fm : row.familyModels)
        if (fm != 0 && fm == familyModel) return true;
    return false;
}

unsigned segmentOf(uint32_t capid0) { return (capid0 >> 3) & 7; }
unsigned waynessOf(uint32_t capid0) { return capid0 & 3; }

struct CodeName {
    bool (CPUUtil::*test)() const;
    const char* shortName;
    const char* longName;
};
// The first test that holds names the processor.
const CodeName kCodeNames[] = {
    {&CPUUtil::isCVT, "CVT", "Corvath"},          {&CPUUtil::isUMB, "UMB", "Umbrine"},
    {&CPUUtil::isPLM, "PLM", "Pellmont"},         {&CPUUtil::isOKD, "OKD", "Oskarden"},
    {&CPUUtil::isTNW_MRWServer, "MRW", "Merrow"}, {&CPUUtil::isNDL, "NDL", "Nordale"},
    {&CPUUtil::isFMT, "FMT", "Falmoth"},          {&CPUUtil::isQRV, "QRV", "Quorvel"},
};

const CodeName* codeNameOf(const CPUUtil& util) {
    for (const auto& c : kCodeNames)
        if ((util.*c.test)()) return &c;
    return nullptr;
}

}  // namespace

uint32_t CPUUtil::capid(int n) const { return chipset_ ? chipset_->getCAPID(n) : 0; }

bool CPUUtil::isTNW_MRWServer() const { return matches(kTNW_MRWServer, cpu_->getCPUSignature()); }
bool CPUUtil::isOKD() const { return matches(kOKD, cpu_->getCPUSignature()); }
bool CPUUtil::isPLM() const { return matches(kPLM, cpu_->getCPUSignature()); }
bool CPUUtil::isCVT() const { return matches(kCVT, cpu_->getCPUSignature()); }
bool CPUUtil::isUMB() const { return matches(kUMB, cpu_->getCPUSignature()); }
bool CPUUtil::isFMT() const { return matches(kFMT, cpu_->getCPUSignature()); }
bool CPUUtil::isNDL() const { return matches(kNDL, cpu_->getCPUSignature()); }
bool CPUUtil::isNDL_D() const { return matches(kNDL_D, cpu_->getCPUSignature()); }
bool CPUUtil::isQRV() const { return matches(kQRV, cpu_->getCPUSignature()); }

bool CPUUtil::isCVT_D() const {
    if (!isCVT()) return false;
    uint32_t capid0 = capid(0);
    if (segmentOf(capid0) != 7 || (capid0 & 0x4) != 0 || waynessOf(capid0) != 0) return false;
    return ((capid(2) >> 23) & 7) == 7;
}

bool CPUUtil::isCVT_FPGA() const { return isCVT() && segmentOf(capid(0)) == 3; }

std::string CPUUtil::getCPUCodeNameShortStr() const {
    const CodeName* c = codeNameOf(*this);
    return c ? c->shortName : "";
}

std::string CPUUtil::getCPUCodeNameLongStr() const {
    const CodeName* c = codeNameOf(*this);
    return c ? c->longName : "";
}

std::string CPUUtil::getCPUSegmentStr(uint32_t capid0) const {
    if (!(isCVT() || isUMB() || isNDL() || isQRV())) return "";
    const bool ndl = isNDL();
    const char* const kSegments[8] = {
        "HEDT", "Server-Fabric", "Workstation", "Server-FPGA", ndl ? "HPC" : "", "", ndl ? "Server-Pebblet" : "",
        "Server",
    };
    return kSegments[segmentOf(capid0)];
}

std::string CPUUtil::getCPUWayness(uint32_t capid0) const {
    if (!(isCVT() || isUMB() || isNDL() || isQRV())) return "";
    const char* const kWayness[4] = {"1S", "2S", "4S", ""};
    return kWayness[waynessOf(capid0)];
}

uint32_t CPUUtil::getCPUSegmentID() const {
    uint32_t capid0 = capid(0);
    return segmentOf(capid0) << 6 | (capid0 & 0x4) | waynessOf(capid0);
}
