#pragma once
// Field cutting and placing for 64-bit hardware registers (bit numbers inclusive).
#include <cstdint>

namespace regbits {

inline uint64_t fieldMask(unsigned hi, unsigned lo) {
    unsigned width = hi - lo + 1;
    return (width >= 64 ? ~uint64_t{0} : ((uint64_t{1} << width) - 1)) << lo;
}

inline uint64_t field(uint64_t value, unsigned hi, unsigned lo) { return (value & fieldMask(hi, lo)) >> lo; }

// Bit n of a register or of a mask of packages, cores, threads or cards; no bit lies past 63, so
// a mask never selects a number beyond its width.
inline bool bit(uint64_t value, uint64_t n) { return n < 64 && ((value >> n) & 1u); }

// Byte i of the register, i from 0 to 7 (bits 8i+7:8i).
inline unsigned byteOf(uint64_t value, unsigned i) {
    return static_cast<unsigned>((value >> (8 * i)) & 0xFF);
}

inline uint64_t place(uint64_t value, unsigned hi, unsigned lo) { return (value << lo) & fieldMask(hi, lo); }

inline uint64_t join(uint32_t low, uint32_t high) { return (uint64_t{high} << 32) | low; }

}  // namespace regbits
