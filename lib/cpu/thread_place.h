#pragma once
// Where a package's logical-thread ordinal sits: its core and its slot in the core. Every
// folder that walks a package's threads by core goes through placeOf.
struct ThreadPlace {
    unsigned ordinal;  // the package's logical-thread ordinal
    unsigned core;
    unsigned slot;  // 0, or 1 for the second thread of an SMT core
};

// With SMT on, ordinal 2c + t is slot t of core c; with SMT off, ordinal c is core c.
inline ThreadPlace placeOf(unsigned ordinal, bool smt) {
    if (smt) return {ordinal, ordinal / 2, ordinal % 2};
    return {ordinal, ordinal, 0};
}
