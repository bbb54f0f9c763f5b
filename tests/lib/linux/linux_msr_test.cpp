// LinuxMSR against a directory of ordinary files standing for the device files.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "fixture_root.h"
#include "linux/imsr_linux.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;

namespace {

// Processors handed to LinuxMSR, and the size of the file standing for physical memory, 8 MiB =
// 0x800000 bytes.
const unsigned kCpus = 4;
const uint64_t kMemBytes = 8ull << 20;

// Open descriptors of this process whose file lies below dir.
std::vector<int> descriptorsUnder(const std::string& dir) {
    std::vector<int> fds;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return fds;
    // Each entry of /proc/self/fd links to an open file; "." and ".." are not links, so readlink
    // fails on them and they are skipped.
    while (dirent* e = readdir(d)) {
        char target[4096];
        std::string link = std::string("/proc/self/fd/") + e->d_name;
        // Reads at most 4095 bytes so the terminator fits; readlink adds none.
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        // Matching dir plus a slash keeps a sibling such as dir2 out; the opendir descriptor
        // itself links into /proc, not below dir.
        if (std::string(target).rfind(dir + "/", 0) == 0) fds.push_back(atoi(e->d_name));
    }
    closedir(d);
    return fds;
}

class LinuxMSRTest : public testing::Test {
protected:
    void SetUp() override {
        // Cleared before each test because the LinuxMSR constructor reads ZOR_DEVMEM, and a value
        // left by another test would redirect memory access and print an announcement.
        unsetenv("ZOR_DEVMEM");
        // Register files for processors 0 to 3 and an 8 MiB memory device, but no dev/zorsys, so
        // initialize falls back to dev/mem.
        root.msrFiles(kCpus);
        root.file("dev/mem", kMemBytes);
    }
    void TearDown() override { unsetenv("ZOR_DEVMEM"); }

    // An initialised access object; the fallback message of initialize is swallowed.
    std::unique_ptr<LinuxMSR> make(unsigned processors = kCpus) {
        // Every path the object opens is resolved below the fixture root.
        auto msr = std::make_unique<LinuxMSR>(root.path(), processors);
        CaptureStderr();
        msr->initialize();
        GetCapturedStderr();
        return msr;
    }

    FixtureRoot root;
};

TEST_F(LinuxMSRTest, MsrRoundTripKeepsLowWordFirst) {
    struct Case {
        unsigned cpu, msr, lo, hi;
    } cases[] = {
        {0, 0x10, 0x89ABCDEF, 0x01234567},
        {3, 0x1A0, 0xFFFFFFFF, 0},
        {1, 0xC0010000, 0, 0x80000000},
        {2, 0xFFFFFFF8, 0x5A5A5A5A, 0xA5A5A5A5},
    };
    auto msr = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msr);
        unsigned in[2] = {c.lo, c.hi};
        // in[0] is the low word.
        ASSERT_TRUE(msr->write(c.cpu, c.msr, in));
        // The file holds each register as one 64-bit value at the offset equal to its number, hi
        // << 32 | lo, e.g. 0x01234567 << 32 | 0x89ABCDEF; the 0xFFFFFFF8 case uses the last 8-byte
        // slot below 4 GiB.
        EXPECT_EQ(root.peekValue<uint64_t>(FixtureRoot::msrFile(c.cpu), c.msr),
                  (static_cast<uint64_t>(c.hi) << 32) | c.lo);
        unsigned out[2] = {0, 0};
        ASSERT_TRUE(msr->read(c.cpu, c.msr, out));
        EXPECT_EQ(out[0], c.lo);
        EXPECT_EQ(out[1], c.hi);
    }
    // A value placed by the "driver" reads back split into halves.
    root.pokeValue<uint64_t>(root.msrFile(2), 0x620, 0x1122334455667788ull);
    unsigned out[2];
    // 0x1122334455667788 splits into out[0] = 0x55667788 and out[1] = 0x11223344.
    ASSERT_TRUE(msr->read(2, 0x620, out));
    EXPECT_EQ(out[0], 0x55667788u);
    EXPECT_EQ(out[1], 0x11223344u);
}

TEST_F(LinuxMSRTest, MissingMsrFileFailsUntouchedAndIsRetried) {
    // Processor 2's file is gone before the object exists.
    unlink(root.at(root.msrFile(2)).c_str());
    auto msr = make();
    unsigned value[2] = {0xDEAD, 0xBEEF};
    CaptureStderr();
    // The read and the write each report the open failure, and value keeps its old contents.
    EXPECT_FALSE(msr->read(2, 0x10, value));
    EXPECT_FALSE(msr->write(2, 0x10, value));
    std::string err = GetCapturedStderr();
    EXPECT_EQ(err,
              "msr: open error (MSR 0x10, processor 2): No such file or directory\n"
              "msr: open error (MSR 0x10, processor 2): No such file or directory\n");
    EXPECT_EQ(value[0], 0xDEADu);
    EXPECT_EQ(value[1], 0xBEEFu);

    // Recreating the file lets the next read open it: the failure is not remembered, and the
    // recovery is reported once.
    root.file(root.msrFile(2), 0x100);
    root.pokeValue<uint64_t>(root.msrFile(2), 0x10, 42);
    CaptureStderr();
    ASSERT_TRUE(msr->read(2, 0x10, value));
    EXPECT_EQ(GetCapturedStderr(), "msr: open error recovered (MSR 0x10, processor 2)\n");
    EXPECT_EQ(value[0], 42u);
}

TEST_F(LinuxMSRTest, ProcessorAtOrAboveTheCountFailsWithoutOpening) {
    // Processor 4's file exists, so the failures below come from the count check, not a missing
    // file.
    root.msrFiles(kCpus + 1);  // a file exists for the processor past the count
    auto msr = make(kCpus);
    for (unsigned cpu : {kCpus, 0xFFFFFFFFu, 0x80000000u}) {
        SCOPED_TRACE(cpu);
        unsigned value[2] = {7, 7};
        CaptureStderr();
        EXPECT_FALSE(msr->read(cpu, 0x10, value));
        EXPECT_FALSE(msr->write(cpu, 0x10, value));
        // The processor is printed as a signed int: 0xFFFFFFFF as -1 and 0x80000000 as
        // -2147483648.
        const std::string named = "(MSR 0x10, processor " + std::to_string(static_cast<int>(cpu)) + ")";
        EXPECT_EQ(GetCapturedStderr(), "msr: open error " + named +
                                           ": No such device or address\nmsr: open error " + named +
                                           ": No such device or address\n");
        EXPECT_EQ(value[0], 7u);
    }
    // No register file was opened, not even processor 4's existing one.
    EXPECT_TRUE(descriptorsUnder(root.path() + "/dev/cpu").empty());
    unsigned value[2];
    // The highest valid processor, 3, still reads.
    EXPECT_TRUE(msr->read(kCpus - 1, 0x10, value));
}

TEST_F(LinuxMSRTest, ShortMsrTransferReportsAndNamesTheRegisterInDebug) {
    // Processor 1's file is only 0x100 bytes, so register 0x200 lies past its end and the read is
    // reported as an I/O error.
    root.file(root.msrFile(1), 0x100);
    unsigned value[2] = {1, 2};
    for (bool debug : {false, true}) {
        auto msr = make();  // the register fails anew: said again
        msr->setDebug(debug);
        CaptureStdout();
        CaptureStderr();
        EXPECT_FALSE(msr->read(1, 0x200, value));
        std::string err = GetCapturedStderr();
        std::string out = capturedStdout();
        EXPECT_EQ(err, "rdmsr: read error (MSR 0x200, processor 1): Input/output error\n");
        // With debug on, the register number is also printed to stdout.
        EXPECT_EQ(out, debug ? "msr=0x200\n" : "");
    }
    // The failed reads leave value as it was.
    EXPECT_EQ(value[0], 1u);
    EXPECT_EQ(value[1], 2u);
}

// A failing access is said when it starts failing and once more at its first success, for
// every mechanism; the failures between say nothing.
TEST_F(LinuxMSRTest, FailingAccessIsSaidOnceAndWhenItWorksAgain) {
    const std::string pciFile = "proc/bus/pci/00/05.0";
    const struct {
        const char* name;
        std::function<void()> breakIt, repair;
        std::function<bool(LinuxMSR&)> access;
        const char* failure;
        const char* recovery;
    } cases[] = {
        {"msr_read", [&] { unlink(root.at(root.msrFile(2)).c_str()); },
         [&] { root.file(root.msrFile(2), 0x100); },
         [](LinuxMSR& m) {
             unsigned v[2];
             return m.read(2, 0x10, v);
         },
         "msr: open error (MSR 0x10, processor 2): No such file or directory\n",
         "msr: open error recovered (MSR 0x10, processor 2)\n"},
        {"msr_write", [&] { unlink(root.at(root.msrFile(2)).c_str()); },
         [&] { root.file(root.msrFile(2), 0x100); },
         [](LinuxMSR& m) {
             unsigned v[2] = {1, 0};
             return m.write(2, 0x10, v);
         },
         "msr: open error (MSR 0x10, processor 2): No such file or directory\n",
         "msr: open error recovered (MSR 0x10, processor 2)\n"},
        {"msr_short_read", [&] { root.file(root.msrFile(1), 0x100); },
         [&] { root.file(root.msrFile(1), 0x300); },
         [](LinuxMSR& m) {
             unsigned v[2];
             return m.read(1, 0x200, v);
         },
         "rdmsr: read error (MSR 0x200, processor 1): Input/output error\n",
         "rdmsr: read error recovered (MSR 0x200, processor 1)\n"},
        {"pci_read", [] {}, [&] { root.file(pciFile, 4096); },
         [](LinuxMSR& m) {
             _READ_PCI_INBUFFER in = {0, 5, 0, 0x40};
             unsigned out;
             return m.readPci(0, &in, &out);
         },
         "readpci: device error (PCI 0000:00:05.0, offset 0x40): No such file or directory\n",
         "readpci: device error recovered (PCI 0000:00:05.0, offset 0x40)\n"},
        {"pci_write", [] {}, [&] { root.file(pciFile, 4096); },
         [](LinuxMSR& m) {
             _WRITE_PCI_INBUFFER w = {0, 5, 0, 0x40, 1};
             return m.writePci(0, &w);
         },
         "writepci: device error (PCI 0000:00:05.0, offset 0x40): No such file or directory\n",
         "writepci: device error recovered (PCI 0000:00:05.0, offset 0x40)\n"},
        {"memory_read", [] {}, [&] { root.file("dev/mem", kMemBytes + 4096); },
         [](LinuxMSR& m) {
             // kMemBytes - 2 = 0x7FFFFE; four bytes from there cross the end of the 8 MiB file
             // until the repair grows it by 4096.
             unsigned at[2] = {static_cast<unsigned>(kMemBytes - 2), 0}, out;
             return m.readMemory(at, 4, &out);
         },
         "readmemory: read error (address 0x7ffffe, 4 bytes): Input/output error\n",
         "readmemory: read error recovered (address 0x7ffffe, 4 bytes)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the PCI function a previous case's repair created, so the PCI cases start
        // failing.
        unlink(root.at(pciFile).c_str());
        c.breakIt();
        auto msr = make();
        msr->setDebug(true);  // the missing PCI function is said with debug only
        CaptureStdout();
        CaptureStderr();
        // Twenty failures produce only the single failure line checked next.
        for (int i = 0; i < 20; ++i) EXPECT_FALSE(c.access(*msr));
        EXPECT_EQ(GetCapturedStderr(), c.failure);
        // Discards the debug output written to stdout.
        capturedStdout();
        c.repair();
        CaptureStderr();
        // Three successes produce only one recovery line.
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(c.access(*msr));
        EXPECT_EQ(GetCapturedStderr(), c.recovery);
    }
}

TEST_F(LinuxMSRTest, PciPathTable) {
    struct Case {
        const char* file;  // created below the root, or nullptr
        int segment;
        unsigned bus, device, function;
        bool ok;
        const char* debugText;  // device error reported with debug on
    } cases[] = {
        {"proc/bus/pci/00/1f.2", 0, 0x00, 0x1f, 2, true, nullptr},
        {"proc/bus/pci/0000:40/02.0", 0, 0x40, 0x02, 0, true, nullptr},  // segment 0 in the segment form
        // No segment 1 on this server: a package number on a single-segment server.
        {"proc/bus/pci/80/08.0", 1, 0x80, 0x08, 0, true, nullptr},
        {"proc/bus/pci/0001:7f/1e.3", 1, 0x7f, 0x1e, 3, true, nullptr},
        {nullptr, 2, 0xff, 0x0a, 1, false,
         "readpci: device error (PCI 0002:ff:0a.1, offset 0x40): No such file or directory\n"},
    };
    // Cases run in order and their files persist; the plain 80/08.0 case for segment 1 runs before
    // any 0001: directory exists.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bus);
        if (c.file) {
            root.file(c.file, 4096);
            // The function number in the low byte shows which file a read reached.
            root.pokeValue<unsigned>(c.file, 0x40, 0xC0FFEE00 | c.function);
        }
        for (bool debug : {false, true}) {
            auto msr = make();
            msr->setDebug(debug);
            _READ_PCI_INBUFFER in = {c.bus, c.device, c.function, 0x40};
            unsigned out = 0;
            CaptureStderr();
            EXPECT_EQ(msr->readPci(c.segment, &in, &out), c.ok);
            std::string err = GetCapturedStderr();
            if (c.ok) {
                EXPECT_EQ(out, 0xC0FFEE00 | c.function);
                EXPECT_EQ(err, "");
            } else {
                // A missing function is reported only with debug on; without it the failure is
                // silent.
                EXPECT_EQ(err, debug ? c.debugText : "");
            }
        }
    }
    // The write form reports its own device error.
    auto msr = make();
    msr->setDebug(true);
    // Segment 2 with the same missing function as the last case.
    _WRITE_PCI_INBUFFER w = {0xff, 0x0a, 1, 0x40, 5};
    CaptureStderr();
    EXPECT_FALSE(msr->writePci(2, &w));
    EXPECT_EQ(GetCapturedStderr(),
              "writepci: device error (PCI 0002:ff:0a.1, offset 0x40): No such file or directory\n");
}

// Two segments with the same bus, device and function: each access reaches its own segment's
// function only, as on a server whose packages are segments.
TEST_F(LinuxMSRTest, PciTwoSegmentsWithTheSameBus) {
    const struct {
        const char* file;
        int segment;
        unsigned value;
    } functions[] = {{"proc/bus/pci/7f/1e.3", 0, 0xA0}, {"proc/bus/pci/0001:7f/1e.3", 1, 0xA1}};
    for (const auto& f : functions) {
        root.file(f.file, 4096);
        root.pokeValue<unsigned>(f.file, 0x40, f.value);
    }
    // Only the plain form exists; with a 0001: directory present, segment 1 does not fall back to
    // it.
    root.file("proc/bus/pci/40/02.0", 4096);  // segment 0 only
    auto msr = make();
    _READ_PCI_INBUFFER only0 = {0x40, 0x02, 0, 0x40};
    unsigned value = 7;
    EXPECT_FALSE(msr->readPci(1, &only0, &value));
    // The failed read leaves the output untouched.
    EXPECT_EQ(value, 7u);
    for (const auto& f : functions) {
        SCOPED_TRACE(f.segment);
        _READ_PCI_INBUFFER in = {0x7f, 0x1e, 3, 0x40};
        unsigned out = 0;
        ASSERT_TRUE(msr->readPci(f.segment, &in, &out));
        EXPECT_EQ(out, f.value);
        // Offset 0x44 gets 0x1A0 or 0x1A1, and each lands only in its own segment's file.
        _WRITE_PCI_INBUFFER w = {0x7f, 0x1e, 3, 0x44, f.value + 0x100};
        ASSERT_TRUE(msr->writePci(f.segment, &w));
        EXPECT_EQ(root.peekValue<unsigned>(f.file, 0x44), f.value + 0x100);
    }
}

TEST_F(LinuxMSRTest, PciFileIsOpenedOnceForReadsAndWrites) {
    root.file("proc/bus/pci/00/05.0", 4096);
    auto msr = make();
    const std::string pciDir = root.path() + "/proc";
    _WRITE_PCI_INBUFFER w = {0, 5, 0, 0x84, 0x12345678};
    ASSERT_TRUE(msr->writePci(0, &w));
    // One descriptor below proc after the write.
    EXPECT_EQ(descriptorsUnder(pciDir).size(), 1u);
    _READ_PCI_INBUFFER r = {0, 5, 0, 0x84};
    unsigned out = 0;
    ASSERT_TRUE(msr->readPci(0, &r, &out));
    EXPECT_EQ(out, 0x12345678u);
    ASSERT_TRUE(msr->readPci(0, &r, &out));
    // Both reads reuse the descriptor the write opened.
    EXPECT_EQ(descriptorsUnder(pciDir).size(), 1u);
    // The write reached the file itself.
    EXPECT_EQ(root.peekValue<unsigned>("proc/bus/pci/00/05.0", 0x84), 0x12345678u);
}

TEST_F(LinuxMSRTest, PciTransferErrors) {
    root.file("proc/bus/pci/00/05.0", 4096);
    auto msr = make();
    struct Case {
        unsigned offset;
        const char* readText;
        const char* writeText;
    } cases[] = {
        {0x80000000u, "readpci: seek error (PCI 0000:00:05.0, offset 0x80000000): Invalid argument\n",
         "writepci: seek error (PCI 0000:00:05.0, offset 0x80000000): Invalid argument\n"},
        // past the end of the configuration file
        {4096, "readpci: read error (PCI 0000:00:05.0, offset 0x1000): Input/output error\n", nullptr},
    };
    // Offsets are printed in hex, so 4096 appears as 0x1000.
    for (const Case& c : cases) {
        _READ_PCI_INBUFFER r = {0, 5, 0, c.offset};
        unsigned out = 0xAB;
        CaptureStderr();
        // out starts at 0xAB and must stay so on failure.
        EXPECT_FALSE(msr->readPci(0, &r, &out));
        EXPECT_EQ(GetCapturedStderr(), c.readText);
        EXPECT_EQ(out, 0xABu);
        // Past the end is checked for reads only.
        if (!c.writeText) continue;
        _WRITE_PCI_INBUFFER w = {0, 5, 0, c.offset, 1};
        CaptureStderr();
        EXPECT_FALSE(msr->writePci(0, &w));
        EXPECT_EQ(GetCapturedStderr(), c.writeText);
    }
}

// Which transfer path each mode takes shows in a zero-length access at a page
// boundary: a mapping of no bytes fails, a positioned transfer of no bytes succeeds.
TEST_F(LinuxMSRTest, PhysicalMemoryModes) {
    struct Mode {
        const char* name;
        // Create dev/zorsys instead of dev/mem.
        bool driverNode;
        // Write an os-release naming Fedora 30.
        bool fedoraRelease;
        // Expected: reads go through a mapping rather than a positioned transfer.
        bool readMapped;
        bool writeMapped;
    } modes[] = {
        {"driver", true, false, true, true},
        {"descriptor", false, false, false, false},
        {"fedora", false, true, false, true},
    };
    // Page size from the system, so the boundaries below match the host.
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        // A fresh root per mode, since the fixture's own root already has dev/mem.
        FixtureRoot box;
        const char* device = m.driverNode ? "dev/zorsys" : "dev/mem";
        box.file(device, kMemBytes);
        if (m.fedoraRelease) box.text("etc/os-release", "NAME=Fedora\nVERSION=\"30\"\n");
        LinuxMSR msr(box.path(), kCpus);
        CaptureStderr();
        EXPECT_TRUE(msr.initialize());
        // Without the driver node, initialize reports it missing on stderr yet still succeeds.
        EXPECT_EQ(GetCapturedStderr(), m.driverNode ? "" : "/dev/zorsys: No such file or directory\n");
        EXPECT_EQ(msr.isDriverLoaded(), m.driverNode);

        // Unaligned, crossing from page 2 into page 3.
        const uint64_t at = 3 * page - 6;
        // With 4096-byte pages, at = 12282 = 0x2FFA: six bytes at the end of page 2, six at the
        // start of page 3.
        unsigned address[2] = {static_cast<unsigned>(at), 0};
        unsigned in[3] = {0x03020100, 0x07060504, 0x0B0A0908};
        ASSERT_TRUE(msr.writeMemory(address, 12, in));
        auto bytes = box.peek(device, at, 12);
        ASSERT_EQ(bytes.size(), 12u);
        // Words are little-endian: 0x03020100 lands as bytes 0, 1, 2, 3, so byte i holds i.
        for (unsigned i = 0; i < 12; ++i) EXPECT_EQ(bytes[i], i);
        unsigned out[3] = {};
        ASSERT_TRUE(msr.readMemory(address, 12, out));
        EXPECT_EQ(out[0], in[0]);
        EXPECT_EQ(out[2], in[2]);

        unsigned aligned[2] = {static_cast<unsigned>(2 * page), 0};
        CaptureStderr();
        // Zero bytes at 2 * page: a mapped read fails, a positioned read succeeds, hence
        // !readMapped.
        EXPECT_EQ(msr.readMemory(aligned, 0, out), !m.readMapped);
        std::string err = GetCapturedStderr();
        char named[64];
        snprintf(named, sizeof named,
                 "(address 0x%llx, 0 bytes): ", static_cast<unsigned long long>(2 * page));
        // The len error line appears in every mode; only mapped modes add an mmap error.
        EXPECT_TRUE(Contains(err, std::string("readmemory: len error ") + named));
        EXPECT_EQ(err.find("readmemory: mmap error") != std::string::npos, m.readMapped);
        CaptureStderr();
        EXPECT_EQ(msr.writeMemory(aligned, 0, in), !m.writeMapped);
        EXPECT_EQ(GetCapturedStderr().find("writememory: mmap error") != std::string::npos, m.writeMapped);
    }
}

TEST_F(LinuxMSRTest, PhysicalMemoryFailures) {
    LinuxMSR bare(root.path(), kCpus);  // not initialised: no descriptor at all
    unsigned address[2] = {0x1000, 0}, out[2] = {5, 5};
    CaptureStderr();
    EXPECT_FALSE(bare.readMemory(address, 4, out));
    EXPECT_FALSE(bare.writeMemory(address, 4, out));
    EXPECT_FALSE(bare.readIoMemory(address, 0, 0, 0, 0, 4, out));
    // Without a descriptor these fail silently.
    EXPECT_EQ(GetCapturedStderr(), "");

    auto msr = make();
    struct Case {
        unsigned lo, hi;
        int size;
        const char* readText;
        const char* writeText;
    } cases[] = {
        {0, 0x80000000u, 4,
         "readmemory: seek error (address 0x8000000000000000, 4 bytes): Invalid argument\n",
         "writememory: seek error (address 0x8000000000000000, 4 bytes): Invalid argument\n"},
        {static_cast<unsigned>(kMemBytes - 2), 0, 4,
         "readmemory: read error (address 0x7ffffe, 4 bytes): Input/output error\n", nullptr},
        // A negative count is refused instead of running past the buffer.
        {0x1000, 0, -4, "readmemory: len error (address 0x1000, -4 bytes): Invalid argument\n", nullptr},
    };
    // High word 0x80000000 makes the address 1 << 63, beyond any file offset, so the seek fails;
    // kMemBytes - 2 reads past the end of the file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readText);
        unsigned at[2] = {c.lo, c.hi};
        CaptureStderr();
        EXPECT_FALSE(msr->readMemory(at, c.size, out));
        EXPECT_TRUE(Contains(GetCapturedStderr(), c.readText));
        if (c.writeText) {
            CaptureStderr();
            EXPECT_FALSE(msr->writeMemory(at, c.size, out));
            EXPECT_TRUE(Contains(GetCapturedStderr(), c.writeText));
        }
    }
    unsigned at[2] = {0x1000, 0};
    // A negative write size fails as well.
    EXPECT_FALSE(msr->writeMemory(at, -4, out));
}

TEST_F(LinuxMSRTest, MmcfgFormsOrTheFieldsIntoTheBase) {
    // 4 GiB plus 64 MiB, so the third case's address above 4 GiB lies inside the file.
    root.file("dev/mem", (1ull << 32) + (64ull << 20));
    auto msr = make();
    struct Case {
        unsigned base0, base1;
        int bus, device, function, offset;
        uint64_t address;
    } cases[] = {
        {0x00000000, 0, 1, 2, 3, 0x40, 0x00113040},
        // Bits already in the base stay; adding would carry into 0x21A020.
        {0x00108010, 0, 1, 1, 2, 0x10, 0x0010A010},
        {0x00200000, 1, 0x1F, 0x1F, 7, 0xFFC, (1ull << 32) | 0x01FFFFFC},
    };
    // Address = base | bus << 20 | device << 15 | function << 12 | offset, e.g. 1 << 20 | 2 << 15
    // | 3 << 12 | 0x40 = 0x113040; base 0x108010 already holds the device and offset bits, so
    // ORing gives 0x10A010; high word 1 adds 1 << 32.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        unsigned base[2] = {c.base0, c.base1};
        // A value tied to the address, so a write landing elsewhere is caught.
        unsigned in = static_cast<unsigned>(c.address) ^ 0x5A5A5A5A;
        ASSERT_TRUE(msr->writeMemory(base, c.bus, c.device, c.function, c.offset, 4, &in));
        EXPECT_EQ(root.peekValue<unsigned>("dev/mem", c.address), in);
        // Changing the file underneath shows the read comes from the file.
        root.pokeValue<unsigned>("dev/mem", c.address, ~in);
        unsigned out = 0;
        ASSERT_TRUE(msr->readMemory(base, c.bus, c.device, c.function, c.offset, 4, &out));
        EXPECT_EQ(out, ~in);
    }
}

TEST_F(LinuxMSRTest, IoWindowTransferSizes) {
    auto msr = make();
    const uint64_t base = 0x3000;
    unsigned b[2] = {static_cast<unsigned>(base), 0};
    struct Case {
        int size;
        unsigned in0, in1;
        uint64_t stored;  // the 8 bytes at the offset afterwards, starting from all ones
    } writes[] = {
        {1, 0xAABBCCDD, 0, 0xFFFFFFFFFFFFFFDDull}, {2, 0xAABBCCDD, 0, 0xFFFFFFFFFFFFCCDDull},
        {3, 0xAABBCCDD, 0, 0xFFFFFFFFFFFFFFFFull}, {4, 0xFFFFFFFF, 0, 0xFFFFFFFF00FFFFFFull},
        {4, 0x12345678, 0, 0xFFFFFFFF00345678ull}, {8, 0xFFFFFFFF, 0x9ABCDEF0, 0x00BCDEF000FFFFFFull},
    };
    // Sizes 1 and 2 store only the low one or two bytes of in0; a size of 3 stores nothing yet
    // still returns true.
    for (const Case& c : writes) {
        SCOPED_TRACE(c.size);
        // Resets the eight bytes to all ones before each write.
        root.pokeValue<uint64_t>("dev/mem", base + 0x10, ~0ull);
        unsigned in[2] = {c.in0, c.in1};
        EXPECT_TRUE(msr->writeIoMemory(b, 0, 0, 0, 0x10, c.size, in));
        EXPECT_EQ(root.peekValue<uint64_t>("dev/mem", base + 0x10), c.stored);
    }
    root.pokeValue<uint64_t>("dev/mem", base + 0x20, 0x8877665544332211ull);
    struct Read {
        int size;
        unsigned out0, out1;
    } reads[] = {
        {1, 0x11, 0xEEEE},       {2, 0x2211, 0xEEEE},         {3, 0xEEEE, 0xEEEE},
        {4, 0x44332211, 0xEEEE}, {8, 0x44332211, 0x88776655},
    };
    // A 1- or 2-byte read replaces all of out[0] with the zero-extended value, size 3 leaves both
    // words at 0xEEEE, and only size 8 fills out[1].
    for (const Read& r : reads) {
        SCOPED_TRACE(r.size);
        unsigned out[2] = {0xEEEE, 0xEEEE};
        EXPECT_TRUE(msr->readIoMemory(b, 0, 0, 0, 0x20, r.size, out));
        EXPECT_EQ(out[0], r.out0);
        EXPECT_EQ(out[1], r.out1);
    }
}

TEST_F(LinuxMSRTest, IoWindowMadeByAWriteServesReadsPastItsFirstPage) {
    auto msr = make();
    const uint64_t base = 0x40000;
    unsigned b[2] = {static_cast<unsigned>(base), 0};
    unsigned in = 0x00ABCDEF;
    // The one-byte write at offset 0 creates the window for base 0x40000.
    ASSERT_TRUE(msr->writeIoMemory(b, 0, 0, 0, 0, 1, &in));
    root.pokeValue<unsigned>("dev/mem", base + 4096 + 0x10, 0x600DF00D);
    unsigned out = 0;
    // Offset 4096 + 0x10 lies in the window's second 4096 bytes.
    ASSERT_TRUE(msr->readIoMemory(b, 0, 0, 0, 4096 + 0x10, 4, &out));
    EXPECT_EQ(out, 0x600DF00Du);
    // A later write at the same base goes through the same window.
    in = 0x123456;
    // 8188 + 4 = 8192, the last four bytes the window covers.
    ASSERT_TRUE(msr->writeIoMemory(b, 0, 0, 0, 8188, 4, &in));
    EXPECT_EQ(root.peekValue<unsigned>("dev/mem", base + 8188), 0x123456u);
    // The window and everything before it use a single descriptor below the root.
    EXPECT_EQ(descriptorsUnder(root.path()).size(), 1u);
    // Outside the window nothing is touched.
    out = 9;
    // 8190 + 4 runs past 8192, -4 is below the start, and 8192 is past the end; all fail, leaving
    // out unchanged.
    EXPECT_FALSE(msr->readIoMemory(b, 0, 0, 0, 8190, 4, &out));
    EXPECT_FALSE(msr->readIoMemory(b, 0, 0, 0, -4, 4, &out));
    EXPECT_FALSE(msr->writeIoMemory(b, 0, 0, 0, 8192, 1, &in));
    EXPECT_EQ(out, 9u);
}

TEST_F(LinuxMSRTest, IoWindowMappingFailureIsReportedInDebugOnly) {
    auto msr = make();
    // Base 1 << 63 cannot be mapped.
    unsigned b[2] = {0, 0x80000000u};
    unsigned out = 0;
    for (bool debug : {false, true}) {
        msr->setDebug(debug);
        CaptureStderr();
        EXPECT_FALSE(msr->readIoMemory(b, 0, 0, 0, 0, 4, &out));
        std::string err = GetCapturedStderr();
        if (debug)
            EXPECT_TRUE(Contains(err, "map io addr 0x8000000000000000 error. (offset 0x0, 4 bytes): "));
        else
            EXPECT_EQ(err, "");
    }
}

TEST_F(LinuxMSRTest, AnnouncedDeviceReplacesTheMemoryDeviceAsFallback) {
    // alt-mem and dev/mem hold different values at 0x100, so the value read shows which device was
    // used.
    root.file("alt-mem", kMemBytes);
    root.pokeValue<unsigned>("alt-mem", 0x100, 0xA17);
    root.pokeValue<unsigned>("dev/mem", 0x100, 0xDE7);
    const std::string alt = root.at("alt-mem");
    // Set before construction, because the constructor reads the variable and prints the
    // announcement to stdout.
    setenv("ZOR_DEVMEM", alt.c_str(), 1);
    CaptureStdout();
    LinuxMSR msr(root.path(), kCpus);
    EXPECT_EQ(capturedStdout(), alt + " will be used for accessing physical address.\n");
    CaptureStderr();
    msr.initialize();
    GetCapturedStderr();
    unsigned address[2] = {0x100, 0}, out = 0;
    ASSERT_TRUE(msr.readMemory(address, 4, &out));
    EXPECT_EQ(out, 0xA17u);

    // The driver node still comes first.
    root.file("dev/zorsys", kMemBytes);
    root.pokeValue<unsigned>("dev/zorsys", 0x100, 0x2025);
    CaptureStdout();
    LinuxMSR viaDriver(root.path(), kCpus);
    capturedStdout();
    viaDriver.initialize();
    // 0x2025 is dev/zorsys's value, not alt-mem's 0xA17, though ZOR_DEVMEM is still set.
    ASSERT_TRUE(viaDriver.readMemory(address, 4, &out));
    EXPECT_EQ(out, 0x2025u);
}

TEST_F(LinuxMSRTest, AnnouncementText) {
    struct Case {
        std::string value;
        std::string printed;
    } cases[] = {
        {"/dev/othermem", "/dev/othermem will be used for accessing physical address.\n"},
        {std::string(1023, 'm'), std::string(1023, 'm') + " will be used for accessing physical address.\n"},
        {std::string(1024, 'm'), " will be used for accessing physical address.\n"},
        {"", ""},
    };
    // A 1023-character path prints in full, 1024 characters print the sentence with no path, and
    // an empty value prints nothing.
    for (const Case& c : cases) {
        setenv("ZOR_DEVMEM", c.value.c_str(), 1);
        CaptureStdout();
        LinuxMSR msr(root.path(), kCpus);
        EXPECT_EQ(capturedStdout(), c.printed);
    }
}

TEST_F(LinuxMSRTest, EveryDescriptorIsClosedOnExec) {
    // A PCI function to open alongside the register files.
    root.file("proc/bus/pci/00/00.0", 4096);
    {
        auto msr = make();
        unsigned value[2];
        for (unsigned cpu = 0; cpu < kCpus; ++cpu) ASSERT_TRUE(msr->read(cpu, 0x10, value));
        _READ_PCI_INBUFFER in = {0, 0, 0, 0};
        ASSERT_TRUE(msr->readPci(0, &in, value));
        unsigned b[2] = {0x2000, 0};
        ASSERT_TRUE(msr->readIoMemory(b, 0, 0, 0, 0, 4, value));
        auto fds = descriptorsUnder(root.path());
        // One descriptor per processor's register file, one for the PCI function and one for
        // physical memory.
        EXPECT_EQ(fds.size(), kCpus + 2);
        // FD_CLOEXEC on each, so a program started by exec does not inherit them.
        for (int fd : fds) EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
    }
    // Destruction closes them all.
    EXPECT_TRUE(descriptorsUnder(root.path()).empty());
}

// Three threads share one object from its first access on; a transfer that took
// another thread's file position would return another register's value.
TEST_F(LinuxMSRTest, ConcurrentReadersSeeOnlyTheirOwnRegisters) {
    auto pattern = [](unsigned cpu, unsigned msr) {
        // The processor sits in bits 40 and up and msr * 0x9E37 below, so the value differs for
        // each pair.
        return (static_cast<uint64_t>(cpu) << 40) | (msr * 0x9E37u);
    };
    const unsigned kRegs = 64;
    for (unsigned cpu = 0; cpu < kCpus; ++cpu)
        for (unsigned t = 0; t < 3; ++t)
            for (unsigned r = 0; r < kRegs; ++r) {
                // Thread t owns 64 registers from 0x1000 * (t + 1) in steps of 8, ending at
                // +0x1F8, so no two threads share a register.
                unsigned reg = 0x1000 * (t + 1) + r * 8;
                root.pokeValue<uint64_t>(root.msrFile(cpu), reg, pattern(cpu, reg));
            }
    root.file("proc/bus/pci/00/02.0", 4096);
    // Offset off holds off * 7, e.g. 0x40 holds 0x1C0.
    for (unsigned off = 0; off < 4096; off += 4)
        root.pokeValue<unsigned>("proc/bus/pci/00/02.0", off, off * 7);

    auto msr = make();
    std::atomic<bool> go{false};
    std::atomic<unsigned> wrong{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            for (unsigned i = 0; i < 20000; ++i) {
                // Each thread cycles through all four processors.
                unsigned cpu = (i + t) % kCpus;
                unsigned reg = 0x1000 * (t + 1) + (i % kRegs) * 8;
                unsigned v[2] = {0, 0};
                if (!msr->read(cpu, reg, v) ||
                    ((static_cast<uint64_t>(v[1]) << 32) | v[0]) != pattern(cpu, reg))
                    ++wrong;
                // ((i * 3 + t) % 1024) * 4 is a word-aligned offset below 4096.
                unsigned off = ((i * 3 + t) % 1024) * 4;
                _READ_PCI_INBUFFER in = {0, 2, 0, off};
                unsigned word = 0;
                if (!msr->readPci(0, &in, &word) || word != off * 7) ++wrong;
            }
        });
    go = true;
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0u);
    // Exactly one descriptor per processor's file, though the threads raced on the first open.
    EXPECT_EQ(descriptorsUnder(root.path() + "/dev/cpu").size(), kCpus);
}

}  // namespace
