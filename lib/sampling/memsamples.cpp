/*
 * Builds one channel record per channel of every controller, controller-major, and returns the
 * record at (controller, channel), or null when either index is out of range.
 */
#include "memsamples.h"

MEMExtSamples::MEMExtSamples(unsigned controllers, unsigned channelsPerController)
    : perController(channelsPerController) {
    unsigned n = controllers * channelsPerController;
    channels.reserve(n);
    for (unsigned i = 0; i < n; ++i) channels.push_back(std::make_unique<MEMChanSamples>());
}

MEMChanSamples* MEMExtSamples::channel(unsigned controller, unsigned chan) const {
    if (chan >= perController) return nullptr;
    size_t i = size_t{controller} * perController + chan;
    return i < channels.size() ? channels[i].get() : nullptr;
}
