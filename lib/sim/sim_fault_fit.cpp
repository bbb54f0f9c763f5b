/*
 * Checks that every named fault targets something the profile's server has: a logical processor, a
 * core or a PCI function. The first miss writes that fault's message to error and returns false.
 */
#include "sim/sim_fault_fit.h"

#include <algorithm>
#include <vector>

#include "sim/sim_populator.h"

bool simFaultsFitServer(const SimFaults& faults, const SimProfile& profile, std::string* error) {
    using Kind = SimFaults::Named::Kind;
    std::vector<SimPciFunction> functions;
    bool told = false;  // for the first word on a PCI function
    for (const SimFaults::Named& n : faults.named()) {
        bool present = false;
        switch (n.kind) {
        case Kind::Processor: present = n.cpu < profile.logicalCount(); break;
        case Kind::Core: present = n.pkg < profile.packages && n.core < profile.coresPerPackage; break;
        case Kind::PciFunction:
            // The PCI function list is built only once, when the first PCI fault appears.
            if (!told) functions = simPciFunctions(profile);
            told = true;
            present = std::find(functions.begin(), functions.end(),
                                SimPciFunction{n.segment, n.bus, n.device, n.function}) != functions.end();
            break;
        }
        if (!present) {
            *error = SimFaults::badFault(n.word);
            return false;
        }
    }
    return true;
}
