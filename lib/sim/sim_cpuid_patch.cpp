/*
 * Keeps live patches in a stack linked through previous, with an atomic head. Constructing a patch
 * pushes it, and destroying it restores the head it replaced, so patches must end in reverse
 * order.
 */
#include "sim/sim_cpuid_patch.h"

#include <atomic>
#include <vector>

namespace {
std::atomic<SimCpuidPatch*> innermost{nullptr};
}

SimCpuidPatch::SimCpuidPatch(Fn f) : fn(std::move(f)), previous(innermost.exchange(this)) {}

SimCpuidPatch::~SimCpuidPatch() { innermost.store(previous); }

void SimCpuidPatch::apply(unsigned os, unsigned leaf, unsigned subleaf, CPUID::Registers* answer) {
    std::vector<SimCpuidPatch*> chain;
    for (SimCpuidPatch* p = innermost.load(); p; p = p->previous) chain.push_back(p);
    // The walk starts from the innermost patch but replays from the oldest, so the newest patch
    // can override earlier edits.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->fn(os, leaf, subleaf, answer);
}
