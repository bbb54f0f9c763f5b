#pragma once
// Where a package's logical-thread ordinal sits: its core and its slot in the core. Every
// folder that walks a package's threads by core goes through placeOf.
struct ThreadPlace {
    unsigned ordinal;  // the package's logical-thread ordinal
    unsigned core;
    unsigned slot;  // 0, or 1 for the second thread of an SMT core
};

// Thread slots of a core: two with SMT on, one with it off.
inline unsigned slotsPerCore(bool smt) { return smt ? 2 : 1; }

// With SMT on, ordinal 2c + t is slot t of core c; with SMT off, ordinal c is core c.
inline ThreadPlace placeOf(unsigned ordinal, bool smt) {
    const unsigned slots = slotsPerCore(smt);
    return {ordinal, ordinal / slots, ordinal % slots};
}

// The ordinal of slot 0 of p's core: the thread whose records hold the core's pair values.
inline unsigned firstOfCore(const ThreadPlace& p) { return p.ordinal - p.slot; }
