#include "sim/sim_fault_fit.h"

#include <memory>

#include "sim/sim_server.h"

bool simFaultsFitServer(const SimFaults& faults, const SimProfile& profile, std::string* error) {
    using Kind = SimFaults::Named::Kind;
    std::unique_ptr<SimServer> definitions;  // made for the first word on a PCI function
    for (const SimFaults::Named& n : faults.named()) {
        bool present = false;
        switch (n.kind) {
        case Kind::Processor: present = n.cpu < profile.logicalCount(); break;
        case Kind::Core: present = n.pkg < profile.packages && n.core < profile.coresPerPackage; break;
        case Kind::PciFunction:
            if (!definitions) {
                SimServer::Options options;
                options.definitionsOnly = true;
                definitions = std::make_unique<SimServer>(profile, "", options);
            }
            present = definitions->pciDevicePresent(n.segment, n.bus, n.device, n.function);
            break;
        }
        if (!present) {
            *error = SimFaults::badFault(n.word);
            return false;
        }
    }
    return true;
}
