// Processor generation tests and names: the tests ask the processor generation table;
// the names and texts are tables over those tests.
#include "chipset.h"
#include "cpu.h"
#include "cpu_generations.h"
#include "cpuutil.h"

namespace {

// generationTestOf yields one test per signature, so at most one of the tests built on holds is
// true for a processor.
bool holds(GenerationTest test, const CPU* cpu) { return generationTestOf(cpu->getCPUSignature()) == test; }

// Segment is CAPID0 bits 5:3 and wayness bits 1:0. Example: 0x3A gives segment 7 and wayness 2.
unsigned segmentOf(uint32_t capid0) { return (capid0 >> 3) & 7; }
unsigned waynessOf(uint32_t capid0) { return capid0 & 3; }

struct CodeName {
    bool (CPUUtil::*test)() const;
    const char* shortName;
    const char* longName;
};
// The first test that holds names the processor.
const CodeName kCodeNames[] = {
    // clang-format off
    {&CPUUtil::isCVT, "CVT", "Corvath"},          {&CPUUtil::isUMB, "UMB", "Umbrine"},
    {&CPUUtil::isPLM, "PLM", "Pellmont"},         {&CPUUtil::isOKD, "OKD", "Oskarden"},
    {&CPUUtil::isTNW_MRWServer, "MRW", "Merrow"}, {&CPUUtil::isNDL, "NDL", "Nordale"},
    {&CPUUtil::isFMT, "FMT", "Falmoth"},          {&CPUUtil::isQRV, "QRV", "Quorvel"},
    // clang-format on
};

// Checks the table in order and returns the first match. When none matches it returns null, and
// both name getters then give an empty string.
const CodeName* codeNameOf(const CPUUtil& util) {
    for (const auto& c : kCodeNames)
        if ((util.*c.test)()) return &c;
    return nullptr;
}

}  // namespace

// Without a chipset every CAPID reads as 0, so isCVT_D is false, isCVT_FPGA is false and
// getCPUSegmentID is 0.
uint32_t CPUUtil::capid(int n) const { return chipset_ ? chipset_->getCAPID(n) : 0; }

bool CPUUtil::isTNW_MRWServer() const { return holds(GenerationTest::TNW_MRWServer, cpu_); }
bool CPUUtil::isOKD() const { return holds(GenerationTest::OKD, cpu_); }
bool CPUUtil::isPLM() const { return holds(GenerationTest::PLM, cpu_); }
bool CPUUtil::isCVT() const { return holds(GenerationTest::CVT, cpu_); }
bool CPUUtil::isUMB() const { return holds(GenerationTest::UMB, cpu_); }
bool CPUUtil::isFMT() const { return holds(GenerationTest::FMT, cpu_); }
bool CPUUtil::isNDL() const { return holds(GenerationTest::NDL, cpu_); }
bool CPUUtil::isNDL_D() const { return holds(GenerationTest::NDL_D, cpu_); }
bool CPUUtil::isQRV() const { return holds(GenerationTest::QRV, cpu_); }

bool CPUUtil::isCVT_D() const {
    if (!isCVT()) return false;
    uint32_t capid0 = capid(0);
    // Dense server needs segment 7, bit 2 clear and wayness 0, and then CAPID2 bits 25:23 all set.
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
    // Generations outside these four give an empty text, whatever capid0 holds.
    if (!(isCVT() || isUMB() || isNDL() || isQRV())) return "";
    const bool ndl = isNDL();
    const char* const kSegments[8] = {
        "HEDT",
        "Server-Fabric",
        "Workstation",
        "Server-FPGA",
        ndl ? "HPC" : "",
        "",
        ndl ? "Server-Pebblet" : "",
        "Server",
    };
    // segmentOf masks to 0..7, so the index always lies in the table. Entries 4 and 6 are empty
    // except on NDL, and entry 5 is always empty.
    return kSegments[segmentOf(capid0)];
}

std::string CPUUtil::getCPUWayness(uint32_t capid0) const {
    if (!(isCVT() || isUMB() || isNDL() || isQRV())) return "";
    const char* const kWayness[4] = {"1S", "2S", "4S", ""};
    // Wayness 3 gives an empty text.
    return kWayness[waynessOf(capid0)];
}

uint32_t CPUUtil::getCPUSegmentID() const {
    uint32_t capid0 = capid(0);
    // Example: capid0 0x3E has segment 7, bit 2 set and wayness 2, so the result is 448 + 4 + 2 =
    // 454.
    return segmentOf(capid0) << 6 | (capid0 & 0x4) | waynessOf(capid0);
}
