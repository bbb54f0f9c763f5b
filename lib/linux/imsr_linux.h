#pragma once
// Hardware access through Linux device files: the MSR driver's files, procfs PCI
// configuration files, and physical memory through the companion driver's node or the
// kernel's memory device. Every path is taken below a root prefix ("" on a real
// server) so that the class can be exercised on a directory of ordinary files.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "access_report.h"
#include "imsr.h"

class LinuxMSR : public IMSR {
public:
    // processorCount bounds the MSR processor numbers; 0 takes the configured count.
    explicit LinuxMSR(const std::string& root = "", unsigned processorCount = 0);
    ~LinuxMSR() override;
    LinuxMSR(const LinuxMSR&) = delete;
    LinuxMSR& operator=(const LinuxMSR&) = delete;

    bool initialize() override;
    bool read(unsigned cpu, unsigned msr, unsigned* value) override;
    bool write(unsigned cpu, unsigned msr, unsigned* value) override;
    bool readPci(int segment, _READ_PCI_INBUFFER* in, unsigned* out) override;
    bool writePci(int segment, _WRITE_PCI_INBUFFER* in) override;
    bool readMemory(unsigned* base, int bus, int device, int function, int offset, int size,
                    unsigned* out) override;
    bool readMemory(unsigned* address, int size, unsigned* out) override;
    bool readIoMemory(unsigned* base, int bus, int device, int function, int offset, int size,
                      unsigned* out) override;
    bool writeMemory(unsigned* base, int bus, int device, int function, int offset, int size,
                     unsigned* in) override;
    bool writeMemory(unsigned* address, int size, unsigned* in) override;
    bool writeIoMemory(unsigned* base, int bus, int device, int function, int offset, int size,
                       unsigned* in) override;
    void setDebug(bool on) override;

    // Every I/O window spans this many bytes from the page base of the address it was made for.
    static constexpr unsigned kIoWindowBytes = 8192;

private:
    using Direction = accessreport::Direction;

    // Failures are reported where they happen, naming the register and the processor;
    // successes where the access is done, so that a failing access is said to work again.
    int msrDescriptor(Direction dir, unsigned cpu, unsigned msr);
    bool msrTransfer(Direction dir, unsigned cpu, unsigned msr, unsigned* value);
    int pciDescriptor(Direction dir, int segment, unsigned bus, unsigned device, unsigned function,
                      unsigned offset);
    // Whether procfs shows any bus of the segment; asked once per segment.
    bool pciSegmentPresent(int segment);
    bool pciTransfer(Direction dir, int segment, unsigned bus, unsigned device, unsigned function,
                     unsigned offset, unsigned* value);
    int memDescriptor() const;
    bool memTransfer(Direction dir, uint64_t address, int size, void* buffer);
    unsigned char* ioWindow(uint64_t base, int offset, int size);
    volatile unsigned char* ioAddress(const unsigned* base, int offset, int size, bool* ok);
    bool detectFedora() const;

    std::vector<int> msrFds;
    std::vector<int> memFds;
    std::map<uint64_t, unsigned char*> ioMaps;
    std::map<std::string, int> pciFds;
    std::map<int, bool> pciSegments;
    accessreport::Reporter report;
    bool debug = false;
    bool fedora = false;
    // The device opened when the companion driver's node cannot be.
    std::string memDevicePath;
    std::string root;
    unsigned processorCount;
    // Guards the lazily grown tables; transfers run outside it on descriptors that
    // stay open until destruction.
    std::mutex tableLock;
};
