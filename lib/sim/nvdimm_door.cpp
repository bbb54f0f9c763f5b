#include <cerrno>

#include "nvdimm_platform.h"

// Until the simulated server describes its persistent DIMMs there are none: no handle
// files under a root that does not exist, and a driver that knows no request.
namespace nvdimm {

int platformIoctl(int, unsigned long, void*) {
    errno = ENOTTY;
    return -1;
}

std::string platformSysfsRoot() { return "/nonexistent/zor-sim/sys/"; }

std::string platformDevRoot() { return "/nonexistent/zor-sim/dev/"; }

}  // namespace nvdimm
