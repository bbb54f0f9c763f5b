// PCI configuration access through the procfs files, 4 bytes at the register offset.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "linux/imsr_linux.h"

using accessreport::Step;

namespace {

// Anything at the path counts, whatever its type; any stat failure reads as absent.
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

// The scan runs outside the lock, so two first calls for one segment may both scan; both store the
// same answer.
bool LinuxMSR::pciSegmentPresent(int segment) {
    {
        std::lock_guard<std::mutex> guard(tableLock);
        auto it = pciSegments.find(segment);
        if (it != pciSegments.end()) return it->second;
    }
    char prefix[32];
    // Example: segment 1 gives the prefix "0001:", which matches directories such as "0001:00".
    snprintf(prefix, sizeof prefix, "000%d:", segment);
    bool present = false;
    // A procfs directory that cannot be opened leaves the segment absent, and that answer is
    // cached too.
    if (DIR* dir = opendir((root + "/proc/bus/pci").c_str())) {
        while (const dirent* e = readdir(dir))
            if (strncmp(e->d_name, prefix, strlen(prefix)) == 0) present = true;
        closedir(dir);
    }
    std::lock_guard<std::mutex> guard(tableLock);
    pciSegments[segment] = present;
    return present;
}

int LinuxMSR::pciDescriptor(Direction dir, int segment, unsigned bus, unsigned device, unsigned function,
                            unsigned offset) {
    char name[4096];
    std::string path;
    // The plain form names segment 0's functions: on a server of several segments the same
    // bus number on another segment is another device. A segment the server does not have
    // is a package number on a single-segment server, whose functions are all segment 0's.
    if (segment == 0 || !pciSegmentPresent(segment)) {
        snprintf(name, sizeof name, "/proc/bus/pci/%02x/%02x.%x", bus, device, function);
        path = root + name;
    }
    // Reached for a present nonzero segment or a missing plain file; example: segment 1, bus 0x3a,
    // device 5, function 2 gives /proc/bus/pci/0001:3a/05.2.
    if (path.empty() || !exists(path)) {
        snprintf(name, sizeof name, "/proc/bus/pci/000%d:%02x/%02x.%x", segment, bus, device, function);
        path = root + name;
        if (!exists(path)) {
            // A missing function is reported only in debug mode.
            if (debug) report.pci(dir, Step::Device, segment, bus, device, function, offset, ENOENT);
            return -1;
        }
    }
    // Descriptors are kept per path until destruction; a failed open is not stored, so the next
    // access opens again.
    std::lock_guard<std::mutex> guard(tableLock);
    auto it = pciFds.find(path);
    if (it != pciFds.end()) return it->second;
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        report.pci(dir, Step::Open, segment, bus, device, function, offset, errno);
        return -1;
    }
    pciFds.emplace(path, fd);
    return fd;
}

bool LinuxMSR::pciTransfer(Direction dir, int segment, unsigned bus, unsigned device, unsigned function,
                           unsigned offset, unsigned* value) {
    int fd = pciDescriptor(dir, segment, bus, device, function, offset);
    if (fd < 0) return false;
    // Offsets above INT_MAX turn negative here and are refused as a seek failure.
    const int position = static_cast<int>(offset);
    if (position < 0) {
        report.pci(dir, Step::Seek, segment, bus, device, function, offset, EINVAL);
        return false;
    }
    // Seeding word from *value gives a write its data; a read overwrites it, and a write stores
    // back the same value.
    unsigned word = *value;
    ssize_t n = dir == Direction::Read ? pread(fd, &word, sizeof word, position)
                                       : pwrite(fd, &word, sizeof word, position);
    // A short transfer sets no errno, so it is reported as EIO.
    if (n != static_cast<ssize_t>(sizeof word)) {
        report.pci(dir, Step::Transfer, segment, bus, device, function, offset, n >= 0 ? EIO : errno);
        return false;
    }
    *value = word;
    report.pciWorked(dir, segment, bus, device, function, offset);
    return true;
}

bool LinuxMSR::readPci(int segment, _READ_PCI_INBUFFER* in, unsigned* out) {
    return pciTransfer(Direction::Read, segment, in->bus, in->device, in->function, in->offset, out);
}

bool LinuxMSR::writePci(int segment, _WRITE_PCI_INBUFFER* in) {
    // The register value travels in the input buffer itself, so it serves as both source and
    // result slot.
    return pciTransfer(Direction::Write, segment, in->bus, in->device, in->function, in->offset, &in->value);
}
