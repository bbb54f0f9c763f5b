#pragma once
// One PCI function of the simulated server, by its whole address: a segment up to 0xffff, a
// bus, a device and a function.
#include <tuple>

struct SimPciFunction {
    int segment = 0;
    unsigned bus = 0, device = 0, function = 0;

    bool operator==(const SimPciFunction& o) const {
        return std::tie(segment, bus, device, function) == std::tie(o.segment, o.bus, o.device, o.function);
    }
};
