#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "nvdimm_platform.h"
#include "sim/sim_memory.h"
#include "sim/sim_nvdimm.h"
#include "sim/sim_server.h"

// The simulated build's DIMMs live beside the state file (<state>.nvdimm), or in a private
// directory of the process when there is no state file.
namespace {

std::string privateRoot;
pid_t privateOwner = 0;

int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// Forked children share the directory; only the process that made it removes it.
void removePrivateRoot() {
    if (getpid() == privateOwner && !privateRoot.empty())
        nftw(privateRoot.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

SimNvdimm& dimms() {
    static SimNvdimm* instance = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        SimServer& server = SimServer::instance();
        instance = new SimNvdimm(server.profile(), SimMemory::of(server),
                                 &server.faults());  // lives with the process
        const char* state = getenv("ZOR_SIM_STATE");
        std::string root;
        if (state && *state) {
            root = std::string(state) + ".nvdimm";
        } else {
            char dir[] = "/tmp/zor-sim-nvdimm-XXXXXX";
            if (mkdtemp(dir)) {
                root = privateRoot = dir;
                privateOwner = getpid();
                atexit(removePrivateRoot);
            }
        }
        if (root.empty() || !instance->install(root))
            fprintf(stderr, "simulated server: no DIMM directory\n");
    });
    return *instance;
}

}  // namespace

namespace nvdimm {

int platformIoctl(int fd, unsigned long request, void* arg) { return dimms().ioctl(fd, request, arg); }

std::string platformSysfsRoot() { return dimms().sysfsRoot(); }

std::string platformDevRoot() { return dimms().devRoot(); }

}  // namespace nvdimm
