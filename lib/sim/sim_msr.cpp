#include "sim/sim_msr.h"

#include <errno.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/sim_server.h"

namespace {

void report(int error, const char* text) {
    errno = error;
    perror(text);
}

uint64_t address64(const unsigned* words) { return uint64_t(words[1]) << 32 | words[0]; }

}  // namespace

SimMSR::SimMSR(SimServer& s) : server(s) {
    const char* dev = getenv("ZOR_DEVMEM");
    if (dev && *dev) {
        memDevicePath = dev;
        printf("%s will be used for accessing physical address.\n", strlen(dev) > 1023 ? "" : dev);
    }
}

bool SimMSR::initialize() {
    if (server.faults().has("access-init")) {
        errorText = "the hardware access cannot be opened";
        return false;
    }
    driverMode = true;
    memDevicePath = "/dev/zorsys";
    if (!server.profile().physicalMemoryDriver || server.faults().deviceMissing("zorsys")) {
        report(ENOENT, "/dev/zorsys");
        driverMode = false;
    }
    memoryOpen = !server.faults().deviceMissing("mem") || driverMode;
    return true;
}

bool SimMSR::read(unsigned cpu, unsigned msr, unsigned* value) {
    uint64_t v = 0;
    SimStatus status = server.readMsr(cpu, msr, &v);
    if (status == SimStatus::Ok) {
        value[0] = unsigned(v);
        value[1] = unsigned(v >> 32);
        return true;
    }
    if (status == SimStatus::Missing) {
        report(ENOENT, "msr: open error");
        return false;
    }
    report(EIO, "rdmsr: read error");
    if (debug) printf("msr=0x%x\n", msr);
    return false;
}

bool SimMSR::write(unsigned cpu, unsigned msr, unsigned* value) {
    SimStatus status = server.writeMsr(cpu, msr, uint64_t(value[1]) << 32 | value[0]);
    if (status == SimStatus::Ok) return true;
    if (status == SimStatus::Missing) {
        report(ENOENT, "msr: open error");
        return false;
    }
    report(EIO, "wrmsr: write error");
    if (debug) printf("msr=0x%x\n", msr);
    return false;
}

// As the configuration files are found: a segment the server does not have is a package
// number on a single-segment server, whose functions are all segment 0's.
int SimMSR::pciSegment(int segment) const { return server.pciSegmentPresent(segment) ? segment : 0; }

bool SimMSR::readPci(int segment, _READ_PCI_INBUFFER* in, unsigned* out) {
    uint32_t v = 0;
    SimStatus status = server.readPci(pciSegment(segment), in->bus, in->device, in->function, in->offset, &v);
    if (status == SimStatus::Ok) {
        out[0] = v;
        return true;
    }
    if (status == SimStatus::Missing) {
        if (debug) {
            char text[128];
            snprintf(text, sizeof text, "readpci: device error (%d/%02x/%02x.%x)", segment, in->bus,
                     in->device, in->function);
            report(ENOENT, text);
        }
        return false;
    }
    report(EIO, "readpci: read error");
    return false;
}

bool SimMSR::writePci(int segment, _WRITE_PCI_INBUFFER* in) {
    SimStatus status =
        server.writePci(pciSegment(segment), in->bus, in->device, in->function, in->offset, in->value);
    if (status == SimStatus::Ok) return true;
    if (status == SimStatus::Missing) {
        if (debug) {
            char text[128];
            snprintf(text, sizeof text, "writepci: device error (%d/%02x/%02x.%x)", segment, in->bus,
                     in->device, in->function);
            report(ENOENT, text);
        }
        return false;
    }
    report(EIO, "writepci: write error");
    return false;
}

// MMCFG forms: the fields are ORed into the base, as the hardware decodes the address.
bool SimMSR::readMemory(unsigned* base, int bus, int device, int function, int offset, int size,
                        unsigned* out) {
    unsigned address[2] = {
        base[0] | unsigned(bus) << 20 | unsigned(device) << 15 | unsigned(function) << 12 | unsigned(offset),
        base[1]};
    return readMemory(address, size, out);
}

bool SimMSR::writeMemory(unsigned* base, int bus, int device, int function, int offset, int size,
                         unsigned* in) {
    unsigned address[2] = {
        base[0] | unsigned(bus) << 20 | unsigned(device) << 15 | unsigned(function) << 12 | unsigned(offset),
        base[1]};
    return writeMemory(address, size, in);
}

bool SimMSR::readMemory(unsigned* address, int size, unsigned* out) {
    if (!memoryOpen) return false;
    if (size < 1) {
        report(EINVAL, "readmemory: len error");
        if (driverMode || size < 0) {
            report(EINVAL, driverMode ? "readmemory: mmap error" : "readmemory: read error");
            return false;
        }
        return true;
    }
    SimStatus status = server.readPhysical(address64(address), unsigned(size), out);
    if (status == SimStatus::Ok) return true;
    report(EFAULT, driverMode ? "readmemory: mmap error" : "readmemory: read error");
    return false;
}

bool SimMSR::writeMemory(unsigned* address, int size, unsigned* in) {
    if (!memoryOpen) return false;
    if (size < 0) {
        report(EINVAL, driverMode ? "writememory: mmap error" : "writememory: write error");
        return false;
    }
    SimStatus status = server.writePhysical(address64(address), unsigned(size), in);
    if (status == SimStatus::Ok) return true;
    report(EFAULT, driverMode ? "writememory: mmap error" : "writememory: write error");
    return false;
}

// I/O windows: the same transfer widths as the real access, including the 24-bit stores of
// 4- and 8-byte writes and the two 32-bit halves of 8-byte transfers.
bool SimMSR::ioAccess(unsigned* base, int offset, int size, unsigned* words, bool write) {
    if (!memoryOpen) return false;
    uint64_t at = address64(base) + int64_t(offset);
    bool ok = true;
    switch (size) {
    case 1:
    case 2: {
        uint32_t v = write ? words[0] : 0;
        ok = (write ? server.writePhysical(at, unsigned(size), &v)
                    : server.readPhysical(at, unsigned(size), &v)) == SimStatus::Ok;
        if (ok && !write) words[0] = v;
        break;
    }
    case 4:
    case 8:
        for (int half = 0; ok && half < size / 4; ++half) {
            uint32_t v = write ? words[half] & 0xFFFFFF : 0;
            ok = (write ? server.writePhysical(at + 4 * half, 4, &v)
                        : server.readPhysical(at + 4 * half, 4, &v)) == SimStatus::Ok;
            if (ok && !write) words[half] = v;
        }
        break;
    default: return true;
    }
    if (!ok && debug) {
        char text[100];
        snprintf(text, sizeof text, "map io addr %p error.", reinterpret_cast<void*>(address64(base)));
        report(EINVAL, text);
    }
    return ok;
}

bool SimMSR::readIoMemory(unsigned* base, int, int, int, int offset, int size, unsigned* out) {
    return ioAccess(base, offset, size, out, false);
}

bool SimMSR::writeIoMemory(unsigned* base, int, int, int, int offset, int size, unsigned* in) {
    return ioAccess(base, offset, size, in, true);
}
