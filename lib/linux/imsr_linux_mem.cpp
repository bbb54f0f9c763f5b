// Physical memory through the companion driver's node (mapped per call) or the
// kernel's memory device (positioned transfers).
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "linux/imsr_linux.h"

using accessreport::Step;

// Every memory transfer uses the first entry of memFds; -1 when none is open, which makes every
// transfer fail.
int LinuxMSR::memDescriptor() const { return memFds.empty() ? -1 : memFds[0]; }

bool LinuxMSR::memTransfer(Direction dir, uint64_t address, int size, void* buffer) {
    const bool reading = dir == Direction::Read;
    const int fd = memDescriptor();
    if (fd < 0) return false;
    // Only reads of fewer than one byte are reported here; a zero-byte write passes unreported.
    if (reading && size < 1) report.memory(dir, Step::Length, address, size, EINVAL);
    // A negative count would be taken as a huge one and run past the caller's buffer.
    if (size < 0) return false;

    // Mapped path: taken in driverMode, and for writes on Fedora; every other case uses positioned
    // transfers below.
    if (driverMode || (!reading && fedora)) {
        const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
        // Example with 4096-byte pages: address 0x12345 gives aligned 0x12000 and delta 0x345, so
        // a 4-byte access maps 0x349 bytes.
        const uint64_t aligned = address & ~(page - 1);
        const size_t delta = static_cast<size_t>(address - aligned);
        const size_t length = delta + static_cast<size_t>(size);
        // Reads map privately, so nothing is written back; writes map shared, so the copy reaches
        // memory.
        void* map = mmap(nullptr, length, PROT_READ | PROT_WRITE, reading ? MAP_PRIVATE : MAP_SHARED, fd,
                         static_cast<off_t>(aligned));
        if (map == MAP_FAILED) {
            report.memory(dir, Step::Map, address, size, errno);
            return false;
        }
        unsigned char* at = static_cast<unsigned char*>(map) + delta;
        if (reading)
            memcpy(buffer, at, static_cast<size_t>(size));
        else
            memcpy(at, buffer, static_cast<size_t>(size));
        // The mapping lives only for this one transfer.
        munmap(map, length);
        report.memoryWorked(dir, address, size);
        return true;
    }

    // off_t is signed, so a larger address would turn into a negative position.
    if (address > static_cast<uint64_t>(INT64_MAX)) {
        report.memory(dir, Step::Seek, address, size, EINVAL);
        return false;
    }
    const off_t position = static_cast<off_t>(address);
    const ssize_t n = reading ? pread(fd, buffer, static_cast<size_t>(size), position)
                              : pwrite(fd, buffer, static_cast<size_t>(size), position);
    // A short transfer sets no errno, so it is reported as EIO.
    if (n != size) {
        report.memory(dir, Step::Transfer, address, size, n >= 0 ? EIO : errno);
        return false;
    }
    report.memoryWorked(dir, address, size);
    return true;
}

// Both entry points turn the caller's address words into one physical address through
// physicalAddress.
bool LinuxMSR::readMemory(unsigned* address, int size, unsigned* out) {
    return memTransfer(Direction::Read, physicalAddress(address), size, out);
}

bool LinuxMSR::writeMemory(unsigned* address, int size, unsigned* in) {
    return memTransfer(Direction::Write, physicalAddress(address), size, in);
}
