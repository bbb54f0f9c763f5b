#pragma once
// Stand-ins for the memory loops that record each pass (and, optionally, forward it to
// the real loop), for tests of what the worker sweeps and in which order.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "memtest.h"
#include "memtest_round.h"

namespace memrec {

struct Pass {
    char kind;  // 'R' read, '0', '1', '2' the write loops
    bool delayed;
    void* buffer;
    const void* block;  // write2 only
    std::uint64_t count, stride, delay;
};

inline std::vector<Pass>& passes() {
    static std::vector<Pass> p;
    return p;
}
// Runs on every recorded pass, after the real loop when forwarding is on.
inline void (*&onPass())(const Pass&) {
    static void (*hook)(const Pass&) = nullptr;
    return hook;
}
inline bool& forward() {
    static bool f = false;
    return f;
}

inline void record(const Pass& p) {
    passes().push_back(p);
    if (onPass()) onPass()(p);
}

inline void read0(void* b, std::uint64_t c, std::uint64_t s) {
    if (forward()) mem_read_no_delay(b, c, s);
    record({'R', false, b, nullptr, c, s, 0});
}
inline void readD(void* b, std::uint64_t c, std::uint64_t s, std::uint64_t d) {
    if (forward()) mem_read_delay(b, c, s, d);
    record({'R', true, b, nullptr, c, s, d});
}
inline void w00(void* b, std::uint64_t c, std::uint64_t s) {
    if (forward()) mem_write0_no_delay(b, c, s);
    record({'0', false, b, nullptr, c, s, 0});
}
inline void w0D(void* b, std::uint64_t c, std::uint64_t s, std::uint64_t d) {
    if (forward()) mem_write0_delay(b, c, s, d);
    record({'0', true, b, nullptr, c, s, d});
}
inline void w10(void* b, std::uint64_t c, std::uint64_t s) {
    if (forward()) mem_write1_no_delay(b, c, s);
    record({'1', false, b, nullptr, c, s, 0});
}
inline void w1D(void* b, std::uint64_t c, std::uint64_t s, std::uint64_t d) {
    if (forward()) mem_write1_delay(b, c, s, d);
    record({'1', true, b, nullptr, c, s, d});
}
inline void w20(void* b, const void* p, std::uint64_t c, std::uint64_t s) {
    if (forward()) mem_write2_no_delay(b, p, c, s);
    record({'2', false, b, p, c, s, 0});
}
inline void w2D(void* b, const void* p, std::uint64_t c, std::uint64_t s, std::uint64_t d) {
    if (forward()) mem_write2_delay(b, p, c, s, d);
    record({'2', true, b, p, c, s, d});
}

inline const MemTestLoops& loops() {
    static const MemTestLoops l = {read0, readD, w00, w0D, w10, w1D, w20, w2D};
    return l;
}

inline void reset(bool forwardToLoops = false) {
    passes().clear();
    onPass() = nullptr;
    forward() = forwardToLoops;
}

// "R W1 ..." with a trailing "d" on each delayed pass.
inline std::string token(const Pass& p) {
    std::string t = p.kind == 'R' ? "R" : std::string("W") + p.kind;
    return p.delayed ? t + "d" : t;
}
inline std::string sequence(const std::vector<Pass>& ps) {
    std::string out;
    for (const Pass& p : ps) out += (out.empty() ? "" : " ") + token(p);
    return out;
}

}  // namespace memrec
