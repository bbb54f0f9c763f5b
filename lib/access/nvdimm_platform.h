#pragma once
// Where the program meets the persistent-memory DIMM driver: the vendor-command ioctl, the
// directory of the NFIT handle files and the directory of the DIMM device nodes. Each
// build's door supplies the defaults; tests (and the simulated build) replace them.
#include <functional>
#include <string>

namespace nvdimm {

// The driver's vendor-specific command: read-write, type 'N', number 9, an 8-byte argument.
constexpr unsigned long kVendorCommandIoctl = 0xC0084E09;

using IoctlFn = std::function<int(int fd, unsigned long request, void* arg)>;

// Doors, one definition per build side.
int platformIoctl(int fd, unsigned long request, void* arg);
std::string platformSysfsRoot();  // ends in '/'
std::string platformDevRoot();    // ends in '/'

// The current ioctl, and its replacement; an empty function restores the door.
int ioctl(int fd, unsigned long request, void* arg);
void setIoctl(IoctlFn fn);

// The current roots; an empty text restores the door's.
void setRoots(const std::string& sysfsRoot, const std::string& devRoot);
// The NFIT handle file of device n: <sysfs root>nmem<n>/nfit/handle.
std::string handlePath(unsigned n);
// The device node of device n: <dev root>nmem<n>.
std::string devicePath(unsigned n);

}  // namespace nvdimm
