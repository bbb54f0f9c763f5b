/*
 * Implements the hardware access interface against a simulated server, so MSR, PCI configuration,
 * physical-memory and I/O-window transfers go to SimServer instead of to devices. Each outcome
 * goes through accessreport::Reporter with the errno the real access would have produced.
 * initialize() must run first: it sets driverMode and memoryOpen, which decide whether memory and
 * I/O calls run at all and which step a failure is blamed on. Fault words from server.faults() let
 * tests make initialization, devices or registers fail.
 */
#include "sim/sim_msr.h"

#include <errno.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "access_report.h"
#include "sim/sim_server.h"

using accessreport::Direction;
using accessreport::Step;

// A non-empty ZOR_DEVMEM replaces the default memory device path, and the path is echoed unless it
// is longer than 1023 characters. initialize() later sets the path to /dev/zorsys in every case.
SimMSR::SimMSR(SimServer& s) : server(s) {
    const char* dev = getenv("ZOR_DEVMEM");
    if (dev && *dev) {
        memDevicePath = dev;
        printf("%s will be used for accessing physical address.\n", strlen(dev) > 1023 ? "" : dev);
    }
}

// Fails only for the "access-init" fault. A missing driver node is printed through perror and
// falls back to memory-device mode, but initialization still succeeds.
bool SimMSR::initialize() {
    if (server.faults().has("access-init")) {
        errorText = "the hardware access cannot be opened";
        return false;
    }
    driverMode = true;
    memDevicePath = "/dev/zorsys";
    if (!server.profile().physicalMemoryDriver || server.faults().deviceMissing("zorsys")) {
        errno = ENOENT;
        perror("/dev/zorsys");  // as the real access says it
        driverMode = false;
    }
    // Example: with no driver and the "mem" fault set, memoryOpen is false, and every memory and
    // I/O call then returns false without any report.
    memoryOpen = !server.faults().deviceMissing("mem") || driverMode;
    return true;
}

// A missing device fails as its file does not open; an undefined register as the driver's
// transfer fails.
void SimMSR::msrFailure(Direction dir, SimStatus status, unsigned cpu, unsigned msr) {
    if (status == SimStatus::Missing)
        report.msr(dir, Step::Open, cpu, msr, ENOENT, debug);
    else
        report.msr(dir, Step::Transfer, cpu, msr, EIO, debug);
}

// A missing function is said only with debug, as the real access says it.
void SimMSR::pciFailure(Direction dir, SimStatus status, int segment, unsigned bus, unsigned device,
                        unsigned function, unsigned offset) {
    // Failures other than Missing are reported whether or not debug is set.
    if (status != SimStatus::Missing)
        report.pci(dir, Step::Transfer, segment, bus, device, function, offset, EIO);
    else if (debug)
        report.pci(dir, Step::Device, segment, bus, device, function, offset, ENOENT);
}

// The 64-bit register is split into two words, low first. For example, 0x100000002 gives
// value[0]=2 and value[1]=1.
bool SimMSR::read(unsigned cpu, unsigned msr, unsigned* value) {
    uint64_t v = 0;
    SimStatus status = server.readMsr(cpu, msr, &v);
    if (status == SimStatus::Ok) {
        value[0] = unsigned(v);
        value[1] = unsigned(v >> 32);
        report.msrWorked(Direction::Read, cpu, msr);
        return true;
    }
    msrFailure(Direction::Read, status, cpu, msr);
    return false;
}

bool SimMSR::write(unsigned cpu, unsigned msr, unsigned* value) {
    // Rebuilds the 64-bit value from the same two words, with value[1] as the high half.
    SimStatus status = server.writeMsr(cpu, msr, uint64_t(value[1]) << 32 | value[0]);
    if (status == SimStatus::Ok) {
        report.msrWorked(Direction::Write, cpu, msr);
        return true;
    }
    msrFailure(Direction::Write, status, cpu, msr);
    return false;
}

// As the configuration files are found: a segment the server does not have is a package
// number on a single-segment server, whose functions are all segment 0's.
int SimMSR::pciSegment(int segment) const { return server.pciSegmentPresent(segment) ? segment : 0; }

bool SimMSR::readPci(int segment, _READ_PCI_INBUFFER* in, unsigned* out) {
    uint32_t v = 0;
    // The server is asked for the mapped segment, but the report names the segment the caller
    // passed.
    SimStatus status = server.readPci(pciSegment(segment), in->bus, in->device, in->function, in->offset, &v);
    if (status == SimStatus::Ok) {
        out[0] = v;
        report.pciWorked(Direction::Read, segment, in->bus, in->device, in->function, in->offset);
        return true;
    }
    pciFailure(Direction::Read, status, segment, in->bus, in->device, in->function, in->offset);
    return false;
}

bool SimMSR::writePci(int segment, _WRITE_PCI_INBUFFER* in) {
    SimStatus status =
        server.writePci(pciSegment(segment), in->bus, in->device, in->function, in->offset, in->value);
    if (status == SimStatus::Ok) {
        report.pciWorked(Direction::Write, segment, in->bus, in->device, in->function, in->offset);
        return true;
    }
    pciFailure(Direction::Write, status, segment, in->bus, in->device, in->function, in->offset);
    return false;
}

// MMCFG forms: the fields are ORed into the base, as the hardware decodes the address.
bool SimMSR::readMemory(unsigned* base, int bus, int device, int function, int offset, int size,
                        unsigned* out) {
    // Example: bus 1, device 2, function 3 and offset 0x10 give 0x100000|0x10000|0x3000|0x10 =
    // 0x113010, ORed into base[0]. base[1] passes through unchanged.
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
    // An unopened memory device fails silently, with no report.
    if (!memoryOpen) return false;
    const uint64_t at = physicalAddress(address);
    // The driver's node maps the memory; the memory device transfers it.
    const Step failed = driverMode ? Step::Map : Step::Transfer;
    // A zero size reports a Length error. In driver mode it then fails as a mapping; in
    // memory-device mode it succeeds without reading anything. A negative size fails in either
    // mode.
    if (size < 1) {
        report.memory(Direction::Read, Step::Length, at, size, EINVAL);
        if (driverMode || size < 0) {
            report.memory(Direction::Read, failed, at, size, EINVAL);
            return false;
        }
        return true;
    }
    SimStatus status = server.readPhysical(at, unsigned(size), out);
    if (status == SimStatus::Ok) {
        report.memoryWorked(Direction::Read, at, size);
        return true;
    }
    report.memory(Direction::Read, failed, at, size, EFAULT);
    return false;
}

bool SimMSR::writeMemory(unsigned* address, int size, unsigned* in) {
    if (!memoryOpen) return false;
    const uint64_t at = physicalAddress(address);
    const Step failed = driverMode ? Step::Map : Step::Transfer;
    // Unlike a read, a zero-size write goes on to the server and no Length error is reported.
    if (size < 0) {
        report.memory(Direction::Write, failed, at, size, EINVAL);
        return false;
    }
    SimStatus status = server.writePhysical(at, unsigned(size), in);
    if (status == SimStatus::Ok) {
        report.memoryWorked(Direction::Write, at, size);
        return true;
    }
    report.memory(Direction::Write, failed, at, size, EFAULT);
    return false;
}

// I/O windows: the same transfer widths as the real access, including the 24-bit stores of
// 4- and 8-byte writes and the two 32-bit halves of 8-byte transfers.
bool SimMSR::ioAccess(unsigned* base, int offset, int size, unsigned* words, bool write) {
    if (!memoryOpen) return false;
    // The offset is signed, so a negative offset addresses below the base.
    uint64_t at = physicalAddress(base) + int64_t(offset);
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
            // Writes keep only the low 24 bits of each word. An 8-byte transfer is two 4-byte
            // accesses at at and at+4 that stop at the first failure, so a failed second read
            // leaves words[0] already filled.
            uint32_t v = write ? words[half] & 0xFFFFFF : 0;
            ok = (write ? server.writePhysical(at + 4 * half, 4, &v)
                        : server.readPhysical(at + 4 * half, 4, &v)) == SimStatus::Ok;
            if (ok && !write) words[half] = v;
        }
        break;
    // Any other size succeeds with no transfer and no report.
    default: return true;
    }
    // A failure is reported only with debug, while a success is always reported.
    if (!ok && debug) report.ioWindow(physicalAddress(base), offset, size, EINVAL);
    if (ok) report.ioWindowWorked(physicalAddress(base), offset, size);
    return ok;
}

// Bus, device and function are ignored here; only the base and offset address the window.
bool SimMSR::readIoMemory(unsigned* base, int, int, int, int offset, int size, unsigned* out) {
    return ioAccess(base, offset, size, out, false);
}

bool SimMSR::writeIoMemory(unsigned* base, int, int, int, int offset, int size, unsigned* in) {
    return ioAccess(base, offset, size, in, true);
}
