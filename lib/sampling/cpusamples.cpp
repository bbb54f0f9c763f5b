/*
 * Allocates one thread record per thread, so at() returns a record for each ordinal below threads.
 */
#include "cpusamples.h"

CPUExtSamples::CPUExtSamples(unsigned threads) {
    samples.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) samples.push_back(std::make_unique<CPUSamples>());
}
