// Vendor classification, and the real instruction against what the kernel reports.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cpuid.h"
#include "linux/cpuid_linux.h"

namespace {

// The bytes of ebx, edx and ecx are laid side by side in memory order, which is the order leaf 0
// spells its 12-character text. A terminator is added because the registers carry none.
std::string vendorText(const CPUID::Registers& r) {
    char text[13];
    memcpy(text, &r.ebx, 4);
    memcpy(text + 4, &r.edx, 4);
    memcpy(text + 8, &r.ecx, 4);
    text[12] = '\0';
    return text;
}

// One map of "key" -> "value" per processor block of /proc/cpuinfo.
std::vector<std::map<std::string, std::string>> cpuinfo() {
    std::vector<std::map<std::string, std::string>> blocks;
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    // Each "processor" key opens a new map. Lines before the first one are dropped, lines without
    // a colon (such as blank separators) are skipped, and the key loses the spaces and tabs before
    // its colon.
    while (std::getline(in, line)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
        // The value starts after ": ". A line that ends at the colon, or one past it, gets an
        // empty value.
        std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
        if (key == "processor") blocks.emplace_back();
        if (!blocks.empty()) blocks.back()[key] = value;
    }
    return blocks;
}

TEST(CPUIDVendor, TextTable) {
    struct Case {
        const char* text;
        int code;
    } cases[] = {
        {"GenuineVarno", CPUID::VENDOR_VARNO},
        {"AuthenticAMD", CPUID::VENDOR_AMD},
        {"AMDisbetter!", CPUID::VENDOR_AMD},
        {"KVMKVMKVM\0\0\0", CPUID::VENDOR_UNKNOWN},  // a hypervisor's own text
        {"GenuineVarnO", CPUID::VENDOR_UNKNOWN},
        {"AuthenticAM ", CPUID::VENDOR_UNKNOWN},
        {"\0\0\0\0\0\0\0\0\0\0\0\0", CPUID::VENDOR_UNKNOWN},
    };
    // The table shows that only the exact 12 bytes match: a single changed letter case, a trailing
    // space or all zeros classify as unknown.
    for (const Case& c : cases) EXPECT_EQ(CPUID::vendorOf(c.text), c.code) << c.text;
}

TEST(CPUIDVendor, VendorClassifiesLeafZero) {
    CPUID::VendorID id;
    CPUID::cpuid(&id);
    EXPECT_EQ(CPUID::vendor(), CPUID::vendorOf(vendorText(id).c_str()));
}

TEST(CPUIDInstruction, LeafZeroAndOneAgreeWithTheKernel) {
    auto blocks = cpuinfo();
    ASSERT_FALSE(blocks.empty());
    // Only the first processor block is compared.
    const auto& info = blocks.front();
    ASSERT_TRUE(info.count("vendor_id") && info.count("cpu family")) << "no x86 identification in cpuinfo";

    CPUID::VendorID id;
    cpuidInstruction(0, &id, 0);
    EXPECT_EQ(vendorText(id), info.at("vendor_id"));
    EXPECT_GE(id.maxLeaf(), 1u);

    CPUID::Features f;
    cpuidInstruction(1, &f, 0);
    // The kernel's display family and model.
    unsigned family = f.family() == 0xF ? f.family() + f.extendedFamily() : f.family();
    unsigned model = family >= 6 ? f.model() | (f.extendedModel() << 4) : f.model();
    EXPECT_EQ(std::to_string(family), info.at("cpu family"));
    EXPECT_EQ(std::to_string(model), info.at("model"));
    // Stepping is checked only when cpuinfo lists it.
    if (info.count("stepping")) {
        EXPECT_EQ(std::to_string(f.stepping()), info.at("stepping"));
    }
}

TEST(CPUIDInstruction, SubleafReachesEcx) {
    CPUID::VendorID id;
    cpuidInstruction(0, &id, 0);
    CPUID::Features f;
    cpuidInstruction(1, &f, 0);
    const bool avxState = (f.ecx >> 27 & 1) && (f.ecx >> 28 & 1);  // OSXSAVE and AVX
    // The test requires leaf 0xD and an OS-enabled AVX state; otherwise sub-leaf 2 would have
    // nothing fixed to compare.
    ASSERT_TRUE(id.maxLeaf() >= 0xD && avxState) << "no extended state leaf for the vector registers";
    // Sub-leaf 2 of the extended state leaf describes the upper halves of the 256-bit
    // registers: 256 bytes at offset 576 of the save area, fixed by the architecture.
    CPUID::Registers r;
    cpuidInstruction(0xD, &r, 2);
    EXPECT_EQ(r.eax, 256u);
    EXPECT_EQ(r.ebx, 576u);
    CPUID::Registers first;
    cpuidInstruction(0xD, &first, 0);
    // If the sub-leaf never reached ecx, sub-leaf 0 would answer the same as sub-leaf 2; a
    // different eax shows that ecx was passed.
    EXPECT_NE(first.eax, r.eax);
}

}  // namespace
