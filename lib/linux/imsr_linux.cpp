/*
 * Gives the register-access interface its Linux form. initialize opens a driver node under the
 * root prefix and, if that fails, a physical-memory device, recording which one in driverMode. PCI
 * accesses by bus, device, function and offset become MMCFG addresses handed to the address-based
 * readMemory and writeMemory. The destructor closes the stored descriptors and unmaps each I/O
 * window. The ZOR_DEVMEM environment variable can replace the memory device path.
 */
#include "linux/imsr_linux.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kDriverNode[] = "/dev/zorsys";
const char kMemDevice[] = "/dev/mem";
const char kReleaseFile[] = "/etc/os-release";

// sysconf gives -1 on failure; any non-positive answer becomes 1, so the count is never 0.
unsigned configuredProcessors() {
    long n = sysconf(_SC_NPROCESSORS_CONF);
    return n > 0 ? static_cast<unsigned>(n) : 1u;
}

// MMCFG places bus, device and function in fixed bit fields of the base; the fields
// are ORed in so that bits the base already carries survive.
void mmcfgAddress(const unsigned* base, int bus, int device, int function, int offset, unsigned* address) {
    // Example: bus 1, device 2, function 3 and offset 0x40 OR 0x100000, 0x10000, 0x3000 and 0x40,
    // that is 0x113040, into the low base word; the high word passes through.
    address[0] = base[0] | (static_cast<unsigned>(bus) << 20) | (static_cast<unsigned>(device) << 15) |
                 (static_cast<unsigned>(function) << 12) | static_cast<unsigned>(offset);
    address[1] = base[1];
}

}  // namespace

// A processor count of 0 asks for the configured count.
LinuxMSR::LinuxMSR(const std::string& rootPrefix, unsigned processors)
    : memDevicePath(kMemDevice),
      root(rootPrefix),
      processorCount(processors ? processors : configuredProcessors()) {
    const char* env = getenv("ZOR_DEVMEM");
    if (env && *env) {
        memDevicePath = env;
        // A path longer than 1023 characters is still used but printed as empty text.
        printf("%s will be used for accessing physical address.\n", strlen(env) > 1023 ? "" : env);
    }
}

LinuxMSR::~LinuxMSR() {
    for (int fd : msrFds)
        if (fd >= 0) close(fd);
    for (auto& entry : pciFds) close(entry.second);
    for (int fd : memFds)
        if (fd >= 0) close(fd);
    memFds.clear();
    // Each stored pointer is moved back by the low 12 bits of its key to reach the start of its
    // kIoWindowBytes mapping.
    for (auto& entry : ioMaps) munmap(entry.second - (entry.first & 0xFFF), kIoWindowBytes);
}

bool LinuxMSR::detectFedora() const {
    // Only the first line counts, and it must read exactly NAME=Fedora once its newline is
    // stripped. A line over 127 characters is cut by fgets and will not match.
    FILE* f = fopen((root + kReleaseFile).c_str(), "re");
    if (!f) return false;
    char line[128];
    bool found = false;
    if (fgets(line, sizeof line, f)) {
        size_t n = strlen(line);
        if (n && line[n - 1] == '\n') line[n - 1] = '\0';
        found = strcmp(line, "NAME=Fedora") == 0;
    }
    fclose(f);
    return found;
}

bool LinuxMSR::initialize() {
    if (!memFds.empty()) return true;  // already done: keep the descriptor we have
    fedora = detectFedora();
    driverMode = true;
    // The driver node is tried first, and driverMode stays true only if it opens.
    int fd = open((root + kDriverNode).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        perror(kDriverNode);
        // An announced device is the user's own full path; the default one lives under the root.
        const bool announced = memDevicePath != kMemDevice;
        fd = open((announced ? memDevicePath : root + memDevicePath).c_str(), O_RDWR | O_CLOEXEC);
        driverMode = false;
    }
    // The descriptor is stored whichever open produced it.
    memFds.push_back(fd);
    return true;
}

void LinuxMSR::setDebug(bool on) { debug = on; }

bool LinuxMSR::readMemory(unsigned* base, int bus, int device, int function, int offset, int size,
                          unsigned* out) {
    unsigned address[2];
    mmcfgAddress(base, bus, device, function, offset, address);
    return readMemory(address, size, out);
}

bool LinuxMSR::writeMemory(unsigned* base, int bus, int device, int function, int offset, int size,
                           unsigned* in) {
    unsigned address[2];
    mmcfgAddress(base, bus, device, function, offset, address);
    return writeMemory(address, size, in);
}
