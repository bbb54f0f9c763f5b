/*
 * Linux bindings for the nvdimm layer: ioctl passes straight through, and the sysfs and device
 * roots are fixed paths.
 */
#include <sys/ioctl.h>

#include "nvdimm_platform.h"

namespace nvdimm {

int platformIoctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }

std::string platformSysfsRoot() { return "/sys/class/nd/ndctl0/device/"; }

std::string platformDevRoot() { return "/dev/"; }

}  // namespace nvdimm
