#pragma once
// Processor identification: the raw instruction on the calling thread's processor,
// one four-word record per leaf, and the vendor classification of leaf 0.

#define TOPOLOGY_LEVEL_TYPE_INVALID 0
#define TOPOLOGY_LEVEL_TYPE_SMT 1
#define TOPOLOGY_LEVEL_TYPE_CORE 2
#define CACHE_PARAM_TYPE_NULL 0
#define CACHE_PARAM_TYPE_DATA 1
#define CACHE_PARAM_TYPE_INSTRUCTION 2
#define CACHE_PARAM_TYPE_UNIFIED 3
#define CACHE_INFO_ASSOC_DISABLED 0
#define CACHE_INFO_ASSOC_DIRECT 1
#define CACHE_INFO_ASSOC_2WAY 2
#define CACHE_INFO_ASSOC_4WAY 4
#define CACHE_INFO_ASSOC_8WAY 6
#define CACHE_INFO_ASSOC_16WAY 8
#define CACHE_INFO_ASSOC_FULLY 0xF

#define AMD_VENDORID "AuthenticAMD"
#define AMD_OLD_VENDORID "AMDisbetter!"
#define VARNO_VENDORID "GenuineVarno"
#define AMD_VENDORSTRING "AMD"
#define VARNO_VENDORSTRING "Varno"

namespace CPUID {

enum Vendor { VENDOR_UNKNOWN = 0, VENDOR_AMD = 1, VENDOR_VARNO = 2 };

// EAX, EBX, ECX, EDX exactly as the instruction returns them.
struct Registers {
    unsigned eax;
    unsigned ebx;
    unsigned ecx;
    unsigned edx;
};

inline unsigned bits(unsigned word, unsigned hi, unsigned lo) {
    return (word >> lo) & ((hi - lo == 31) ? 0xFFFFFFFFu : ((1u << (hi - lo + 1)) - 1));
}

struct VendorID : Registers {
    unsigned maxLeaf() const { return eax; }
};
struct Features : Registers {
    unsigned stepping() const { return bits(eax, 3, 0); }
    unsigned model() const { return bits(eax, 7, 4); }
    unsigned family() const { return bits(eax, 11, 8); }
    unsigned processorType() const { return bits(eax, 13, 12); }
    unsigned extendedModel() const { return bits(eax, 19, 16); }
    unsigned extendedFamily() const { return bits(eax, 27, 20); }
    unsigned logicalProcessors() const { return bits(ebx, 23, 16); }
    unsigned initialApicId() const { return bits(ebx, 31, 24); }
    bool multiThreading() const { return bits(edx, 28, 28) != 0; }
};
struct ThermalPower : Registers {
    bool digitalThermalSensor() const { return eax & 1u; }
    bool turboAvailable() const { return (eax >> 1) & 1u; }
    bool packageThermalManagement() const { return (eax >> 6) & 1u; }
};
struct CacheParameters : Registers {
    unsigned cacheType() const { return bits(eax, 4, 0); }
    unsigned cacheLevel() const { return bits(eax, 7, 5); }
    unsigned lineSize() const { return bits(ebx, 11, 0) + 1; }
    unsigned ways() const { return bits(ebx, 31, 22) + 1; }
    unsigned sets() const { return ecx + 1; }
};
struct ExtendedTopology : Registers {
    unsigned shift() const { return bits(eax, 4, 0); }
    unsigned processorsAtLevel() const { return bits(ebx, 15, 0); }
    unsigned levelType() const { return bits(ecx, 15, 8); }
    unsigned x2apicId() const { return edx; }
};
struct PerfmonFeatures : Registers {};
struct ExtendedFuncInfo : Registers {
    unsigned maxExtendedLeaf() const { return eax; }
};
struct MiscFeatures : Registers {};
namespace AMD {
struct LongModeIdentifiers : Registers {
    unsigned coresMinusOne() const { return bits(ecx, 7, 0); }
    unsigned apicIdCoreIdSize() const { return bits(ecx, 15, 12); }
};
}  // namespace AMD

// The raw instruction: EAX = leaf, ECX = subleaf; EAX, EBX, ECX, EDX to the 16 bytes at out.
// Defined by the build's door (real instruction, or the simulated server's answer).
void cpuid(unsigned leaf, void* out, unsigned subleaf);

inline void cpuid(VendorID* r) { cpuid(0, r, 0); }
inline void cpuid(Features* r) { cpuid(1, r, 0); }
inline void cpuid(ExtendedFuncInfo* r) { cpuid(0x80000000u, r, 0); }
inline void cpuid(ExtendedTopology* r, unsigned subleaf) { cpuid(0xB, r, subleaf); }
inline void cpuid(CacheParameters* r, unsigned subleaf) { cpuid(4, r, subleaf); }
inline void cpuid(PerfmonFeatures* r) { cpuid(0xA, r, 0); }
inline void cpuid(ThermalPower* r) { cpuid(6, r, 0); }
inline void cpuid(MiscFeatures* r) { cpuid(0x80000007u, r, 0); }
inline void cpuid(AMD::LongModeIdentifiers* r) { cpuid(0x80000008u, r, 0); }

// Vendor code from leaf 0: 1 AMD (either text), 2 Varno, 0 anything else.
int vendor();
// The same classification of a 12-character vendor text.
int vendorOf(const char* text12);

}  // namespace CPUID
