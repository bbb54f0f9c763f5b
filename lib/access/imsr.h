#pragma once
// The one door through which the platform library touches hardware registers:
// MSRs of one OS processor, PCI configuration dwords, physical memory and I/O windows.
#include <cstdint>
#include <string>

struct _READ_PCI_INBUFFER {
    unsigned bus;
    unsigned device;
    unsigned function;
    unsigned offset;
};

struct _WRITE_PCI_INBUFFER {
    unsigned bus;
    unsigned device;
    unsigned function;
    unsigned offset;
    unsigned value;
};

// A physical address passed as two 32-bit words, low word first.
inline uint64_t physicalAddress(const unsigned* words) {
    return (static_cast<uint64_t>(words[1]) << 32) | words[0];
}

class IMSR {
public:
    virtual ~IMSR() = default;

    virtual bool initialize() { return true; }
    // value: word 0 low half, word 1 high half.
    virtual bool read(unsigned cpu, unsigned msr, unsigned* value) = 0;
    virtual bool write(unsigned cpu, unsigned msr, unsigned* value) = 0;
    virtual bool readPci(int segment, _READ_PCI_INBUFFER* in, unsigned* out) = 0;
    virtual bool writePci(int segment, _WRITE_PCI_INBUFFER* in) = 0;
    // base/address: two words, low half first. The 7-argument forms address MMCFG.
    virtual bool readMemory(unsigned* base, int bus, int device, int function, int offset, int size,
                            unsigned* out) = 0;
    virtual bool readMemory(unsigned* address, int size, unsigned* out) = 0;
    virtual bool readIoMemory(unsigned* base, int bus, int device, int function, int offset, int size,
                              unsigned* out) = 0;
    virtual bool writeMemory(unsigned* base, int bus, int device, int function, int offset, int size,
                             unsigned* in) = 0;
    virtual bool writeMemory(unsigned* address, int size, unsigned* in) = 0;
    virtual bool writeIoMemory(unsigned* base, int bus, int device, int function, int offset, int size,
                               unsigned* in) = 0;
    virtual void setDebug(bool on) = 0;

    std::string error() const { return errorText; }
    bool isDriverLoaded() const { return driverMode; }

    // A new, not yet initialised access object of this build's platform, owned by the caller.
    // Defined by the build's door (real: LinuxMSR; simulated: SimMSR).
    static IMSR* createInstance();

protected:
    std::string errorText;
    bool driverMode = false;
};
