// Memory-mapped I/O windows: mapped once per base and kept until destruction.
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>

#include "linux/imsr_linux.h"

namespace {

bool transferSize(int size) { return size == 1 || size == 2 || size == 4 || size == 8; }

// The window reaches from the base to the end of its page-aligned mapping.
bool insideWindow(uint64_t base, int offset, int size) {
    return offset >= 0 && (base & 0xFFF) + static_cast<uint64_t>(offset) + static_cast<uint64_t>(size) <=
                              LinuxMSR::kIoWindowBytes;
}

}  // namespace

unsigned char* LinuxMSR::ioWindow(uint64_t base, int offset, int size) {
    std::lock_guard<std::mutex> guard(tableLock);
    auto it = ioMaps.find(base);
    if (it != ioMaps.end()) return it->second;
    // Always the full window from the page base, so reads past the first page are
    // safe whichever access made it.
    void* map = mmap(nullptr, kIoWindowBytes, PROT_READ | PROT_WRITE, MAP_SHARED, memDescriptor(),
                     static_cast<off_t>(base & ~static_cast<uint64_t>(0xFFF)));
    if (map == MAP_FAILED) {
        if (debug) report.ioWindow(base, offset, size, errno);
        return nullptr;
    }
    unsigned char* window = static_cast<unsigned char*>(map) + (base & 0xFFF);
    ioMaps.emplace(base, window);
    return window;
}

// Where an access of size bytes at offset lands in the window of base, or nullptr with
// *ok telling whether the call still succeeds (sizes other than 1, 2, 4 and 8 move nothing).
volatile unsigned char* LinuxMSR::ioAddress(const unsigned* base, int offset, int size, bool* ok) {
    *ok = false;
    if (memDescriptor() < 0) return nullptr;
    const uint64_t at = physicalAddress(base);
    unsigned char* window = ioWindow(at, offset, size);
    if (!window) return nullptr;
    report.ioWindowWorked(at, offset, size);
    if (!transferSize(size)) {
        *ok = true;
        return nullptr;
    }
    if (!insideWindow(at, offset, size)) return nullptr;
    *ok = true;
    return window + offset;
}

bool LinuxMSR::readIoMemory(unsigned* base, int, int, int, int offset, int size, unsigned* out) {
    bool ok = false;
    volatile unsigned char* p = ioAddress(base, offset, size, &ok);
    if (!p) return ok;
    switch (size) {
    case 1: out[0] = *p; break;
    case 2: out[0] = *reinterpret_cast<volatile uint16_t*>(p); break;
    case 4: out[0] = *reinterpret_cast<volatile uint32_t*>(p); break;
    case 8:
        out[0] = *reinterpret_cast<volatile uint32_t*>(p);
        out[1] = *reinterpret_cast<volatile uint32_t*>(p + 4);
        break;
    }
    return true;
}

bool LinuxMSR::writeIoMemory(unsigned* base, int, int, int, int offset, int size, unsigned* in) {
    bool ok = false;
    volatile unsigned char* p = ioAddress(base, offset, size, &ok);
    if (!p) return ok;
    // The wide stores keep 24 bits of each word.
    switch (size) {
    case 1: *p = static_cast<unsigned char>(in[0]); break;
    case 2: *reinterpret_cast<volatile uint16_t*>(p) = static_cast<uint16_t>(in[0]); break;
    case 4: *reinterpret_cast<volatile uint32_t*>(p) = in[0] & 0xFFFFFF; break;
    case 8:
        *reinterpret_cast<volatile uint32_t*>(p) = in[0] & 0xFFFFFF;
        *reinterpret_cast<volatile uint32_t*>(p + 4) = in[1] & 0xFFFFFF;
        break;
    }
    return true;
}
