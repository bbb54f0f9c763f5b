#pragma once
// The memory loops: each sweeps `count` elements (at least 1) from `buffer`, `stride`
// bytes apart, touching only the first 16 bytes of each element, and with a delay
// (at least 1 unit) busy-waits after every element. The write1 and write2 loops store
// 16 bytes at once and need 16-byte aligned elements (and, for write2, pattern).
// Written in assembly so that each element costs exactly these accesses and the delay.
#include <cstdint>

extern "C" {
// Two 8-byte loads at offsets 0 and 8; the values are discarded.
void mem_read_no_delay(void* buffer, std::uint64_t count, std::uint64_t stride);
void mem_read_delay(void* buffer, std::uint64_t count, std::uint64_t stride, std::uint64_t delay);
// Zeros: two 8-byte stores at offsets 0 and 8.
void mem_write0_no_delay(void* buffer, std::uint64_t count, std::uint64_t stride);
void mem_write0_delay(void* buffer, std::uint64_t count, std::uint64_t stride, std::uint64_t delay);
// All-ones bytes: one 16-byte store.
void mem_write1_no_delay(void* buffer, std::uint64_t count, std::uint64_t stride);
void mem_write1_delay(void* buffer, std::uint64_t count, std::uint64_t stride, std::uint64_t delay);
// The 16-byte block at pattern: loaded for every element without delay, once with it.
void mem_write2_no_delay(void* buffer, const void* pattern, std::uint64_t count, std::uint64_t stride);
void mem_write2_delay(void* buffer, const void* pattern, std::uint64_t count, std::uint64_t stride,
                      std::uint64_t delay);
}
