// PCI configuration access through the procfs files, 4 bytes at the register offset.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "linux/imsr_linux.h"

namespace {

struct PciTexts {
    const char* device;
    const char* open;
    const char* seek;
    const char* transfer;
};

const PciTexts kRead = {"readpci: device error (%d/%02x/%02x.%x)", "readpci: open error",
                        "readpci: seek error", "readpci: read error"};
const PciTexts kWrite = {"writepci: device error (%d/%02x/%02x.%x)", "writepci: open error",
                         "writepci: seek error", "writepci: write error"};

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

bool LinuxMSR::pciSegmentPresent(int segment) {
    {
        std::lock_guard<std::mutex> guard(tableLock);
        auto it = pciSegments.find(segment);
        if (it != pciSegments.end()) return it->second;
    }
    char prefix[32];
    snprintf(prefix, sizeof prefix, "000%d:", segment);
    bool present = false;
    if (DIR* dir = opendir((root + "/proc/bus/pci").c_str())) {
        while (const dirent* e = readdir(dir))
            if (strncmp(e->d_name, prefix, strlen(prefix)) == 0) present = true;
        closedir(dir);
    }
    std::lock_guard<std::mutex> guard(tableLock);
    pciSegments[segment] = present;
    return present;
}

int LinuxMSR::pciDescriptor(Direction dir, int segment, unsigned bus, unsigned device, unsigned function) {
    const PciTexts& text = dir == Direction::Read ? kRead : kWrite;
    char name[4096];
    std::string path;
    // The plain form names segment 0's functions: on a server of several segments the same
    // bus number on another segment is another device. A segment the server does not have
    // is a package number on a single-segment server, whose functions are all segment 0's.
    if (segment == 0 || !pciSegmentPresent(segment)) {
        snprintf(name, sizeof name, "/proc/bus/pci/%02x/%02x.%x", bus, device, function);
        path = root + name;
    }
    if (path.empty() || !exists(path)) {
        snprintf(name, sizeof name, "/proc/bus/pci/000%d:%02x/%02x.%x", segment, bus, device, function);
        path = root + name;
        if (!exists(path)) {
            if (debug) {
                snprintf(name, sizeof name, text.device, segment, bus, device, function);
                perror(name);
            }
            return -1;
        }
    }
    std::lock_guard<std::mutex> guard(tableLock);
    auto it = pciFds.find(path);
    if (it != pciFds.end()) return it->second;
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        perror(text.open);
        return -1;
    }
    pciFds.emplace(path, fd);
    return fd;
}

bool LinuxMSR::pciTransfer(Direction dir, int segment, unsigned bus, unsigned device, unsigned function,
                           unsigned offset, unsigned* value) {
    const PciTexts& text = dir == Direction::Read ? kRead : kWrite;
    int fd = pciDescriptor(dir, segment, bus, device, function);
    if (fd < 0) return false;
    const int position = static_cast<int>(offset);
    if (position < 0) {
        errno = EINVAL;
        perror(text.seek);
        return false;
    }
    unsigned word = *value;
    ssize_t n = dir == Direction::Read ? pread(fd, &word, sizeof word, position)
                                       : pwrite(fd, &word, sizeof word, position);
    if (n != static_cast<ssize_t>(sizeof word)) {
        if (n >= 0) errno = EIO;
        perror(text.transfer);
        return false;
    }
    *value = word;
    return true;
}

bool LinuxMSR::readPci(int segment, _READ_PCI_INBUFFER* in, unsigned* out) {
    return pciTransfer(Direction::Read, segment, in->bus, in->device, in->function, in->offset, out);
}

bool LinuxMSR::writePci(int segment, _WRITE_PCI_INBUFFER* in) {
    return pciTransfer(Direction::Write, segment, in->bus, in->device, in->function, in->offset, &in->value);
}
