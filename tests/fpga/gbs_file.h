#pragma once
// Bytes of a bitstream file: magic, the two interface identifiers, then the body.
#include <cstdint>
#include <string>

inline std::string littleEndian(uint64_t value, unsigned bytes) {
    std::string out;
    for (unsigned i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

inline std::string gbsImage(uint64_t firstId, uint64_t secondId, const std::string& body,
                            uint32_t magic = 0x1D1F8680u) {
    return littleEndian(magic, 4) + littleEndian(firstId, 8) + littleEndian(secondId, 8) + body;
}
