// Prints what a simulated server's state file holds, so black-box tests can see what a run
// of zor-sim left behind (turbo, uncore ratio, voltage offsets, thermal log bits, ...).
//
//   zor-sim-state FILE                      every stored value, then the undefined accesses
//   zor-sim-state FILE msr:0x1a0@3 ...      MSR 0x1A0 as processor 3 sees it
//                      pci:0:1e:3.0@0x80    a configuration dword
//                      mem:0xfed08000/4     bytes of physical memory (1 to 8)
//                      oc:0.3.2             the voltage offset of package 0, core 3, domain 2
//                                           in the overclocking mailbox (decimal)
//   zor-sim-state --profile                 the profile ZOR_SIM_PROFILE selects
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/sim_ocmailbox.h"
#include "sim/sim_profile_catalogue.h"
#include "sim/sim_profile_choice.h"
#include "sim/sim_server.h"

namespace {

const char* kSpaces[] = {"?", "msr", "pci", "mem"};
const char* kScopes[] = {"cpu", "core", "package"};

int usage() {
    fprintf(stderr,
            "usage: zor-sim-state FILE [msr:MSR@CPU | pci:SEG:BUS:DEV.FN@OFFSET | mem:ADDRESS/SIZE |\n"
            "                           oc:PKG.CORE.DOMAIN]...\n"
            "       zor-sim-state --profile\n");
    return 2;
}

void printProfile(const SimProfile& p) {
    printf("name %s\nvendor %s\nbrand %s\nsignature 0x%08x\n", p.name.c_str(), p.vendor.c_str(),
           p.brand.c_str(), p.signature);
    printf("packages %u\ncores %u\nthreads %u\nlogical %u\n", p.packages, p.coresPerPackage, p.threadsPerCore,
           p.logicalCount());
}

// printf into a string.
std::string text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string text(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return line;
}

std::string entryLine(const SimStateFile::Entry& e) {
    if (e.space == uint32_t(SimSpace::Msr))
        return text("msr 0x%" PRIx64 " %s %u: 0x%016" PRIx64 "\n", e.address, kScopes[(e.instance >> 24) % 3],
                    e.instance & 0xFFFFFF, e.value);
    if (e.space == uint32_t(SimSpace::Pci))
        return text("pci %u:%02x:%02x.%x 0x%" PRIx64 ": 0x%08" PRIx64 "\n", e.instance >> 16,
                    (e.instance >> 8) & 0xFF, (e.instance >> 3) & 0x1F, e.instance & 7, e.address, e.value);
    return text("mem 0x%" PRIx64 ": 0x%016" PRIx64 "\n", e.address, e.value);
}

// The register's line, or false when `what` names none.
bool registerLine(SimServer& server, const std::string& what, std::string* line) {
    unsigned long long a = 0, b = 0;
    unsigned seg = 0, bus = 0, dev = 0, fn = 0;
    char tail = 0;
    if (sscanf(what.c_str(), "msr:%lli@%llu%c", &a, &b, &tail) == 2) {
        *line =
            text("msr 0x%llx cpu %llu: 0x%016" PRIx64 "\n", a, b, server.peekMsr(unsigned(b), unsigned(a)));
        return true;
    }
    if (sscanf(what.c_str(), "pci:%u:%x:%x.%x@%lli%c", &seg, &bus, &dev, &fn, &a, &tail) == 5) {
        *line = text("pci %u:%02x:%02x.%x 0x%llx: 0x%08x\n", seg, bus, dev, fn, a,
                     server.peekPci(int(seg), bus, dev, fn, unsigned(a)));
        return true;
    }
    if (sscanf(what.c_str(), "mem:%lli/%llu%c", &a, &b, &tail) == 2 && b >= 1 && b <= 8) {
        *line = text("mem 0x%llx: 0x%0*" PRIx64 "\n", a, int(b * 2), server.peekPhysical(a, unsigned(b)));
        return true;
    }
    unsigned pkg = 0, core = 0, domain = 0;
    if (sscanf(what.c_str(), "oc:%u.%u.%u%c", &pkg, &core, &domain, &tail) == 3 &&
        pkg < server.profile().packages && core < server.profile().coresPerPackage) {
        *line = text("oc %u.%u.%u: %u\n", pkg, core, domain,
                     SimOcMailbox::voltageOffset(server, pkg, core, domain));
        return true;
    }
    fprintf(stderr, "zor-sim-state: cannot read '%s'\n", what.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--profile") {
        printProfile(simCurrentProfile());
        return 0;
    }
    if (argc < 2 || argv[1][0] == '-') return usage();
    const std::string path = argv[1];

    // The file names the profile it was made for: "choice|logical count|signature".
    std::string identity, error;
    {
        SimStateFile probe;
        if (!probe.open(path, "", SimStateFile::Mode::AttachOnly, &error)) {
            fprintf(stderr, "zor-sim-state: %s\n", error.c_str());
            return 1;
        }
        identity = probe.identity();
    }
    size_t cut = identity.rfind('|');
    cut = cut == std::string::npos || cut == 0 ? std::string::npos : identity.rfind('|', cut - 1);
    std::string choice = identity.substr(0, cut);

    SimProfile profile;
    if (!simSelectProfile(choice, simMachineCpus(), &profile, &error)) {
        fprintf(stderr, "zor-sim-state: %s\n", error.c_str());
        return 1;
    }
    SimServer::Options options;
    options.attachOnly = true;
    options.identity = identity;
    SimServer server(profile, path, options);
    if (!server.ready()) {
        fprintf(stderr, "zor-sim-state: %s\n", server.error().c_str());
        return 1;
    }
    // Nothing is printed from a file whose lock the reader gave up waiting for: its values
    // would be the registers' initial ones (the reason went to standard error).
    std::string out;
    bool ok = true;
    if (argc == 2) {
        for (const auto& e : server.state().entries()) out += entryLine(e);
        for (const auto& u : server.state().undefined())
            out += text("undefined %s %s 0x%" PRIx64 " instance 0x%x\n", kSpaces[u.space % 4],
                        u.write ? "write" : "read", u.address, u.instance);
    }
    for (int i = 2; i < argc; ++i) {
        std::string line;
        ok = registerLine(server, argv[i], &line) && ok;
        out += line;
    }
    if (server.state().broken()) return 1;
    fputs(out.c_str(), stdout);
    return ok ? 0 : 1;
}
