#include "mem_reg_layout.h"

#include "cpu_generations.h"

namespace {

// In MemRegisters order from Corvath. The Corvath MTR registers sit on each slot's channel
// function at 0x80 (slot 0) and 0x84 (slot 1).
const MemRegLayout kMemLayouts[] = {
    // clang-format off
    {"Corvath", MemRegAccess::Pci,
     {{10, 2}, {10, 6}, {11, 2}, {12, 2}, {12, 6}, {13, 2}}, 0, 0,
     {{0x80, 0x84}, {0x150, 0x154}, {0x120, 0x124}},
     {0xF4, 0xD8, 0xDC, 0xE0, 0xE4, 0xA0, 0xA8, 0xB0, 0xB8},
     {0x400304, 0x400C04, 0x4000E3, 0x4000E7}},
    {"Nordale", MemRegAccess::Mmio, {}, 0xD8, 0x4000,
     {{0x2080C, 0x20810}, {0x224D4, 0x22430}, {0x224E0, 0x224E4}},
     {0x22800, 0x22840, 0x22844, 0x22848, 0x2284C, 0x22808, 0x22810, 0x22818, 0x22820},
     {0x400F04, 0x403004, 0x4000E3, 0x4000E7}},
    {"Quorvel", MemRegAccess::Mmio, {}, 0xD8, 0x4000,
     {{0x2080C, 0x20810}, {0x21A2C, 0x21A30}, {0x219A8, 0x219AC}},
     {0x22800, 0x22840, 0x22844, 0x22848, 0x2284C, 0x22808, 0x22810, 0x22818, 0x22820},
     {0x400F04, 0x403004, 0x4000E3, 0x4000E7}},
    // clang-format on
};

}  // namespace

const MemRegLayout* memRegLayoutOf(uint32_t signature) {
    const MemRegisters which = processorGenerationOf(signature).memRegisters;
    return which == MemRegisters::None ? nullptr : &kMemLayouts[static_cast<int>(which) - 1];
}
