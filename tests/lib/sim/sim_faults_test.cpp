// Faults that let their first N accesses pass ("/N" on the register and configuration words):
// which accesses pass and which fail, one count shared by every thread of the process, the
// server asking once per access, and the suffixes that are refused. Then the numbers of every
// kind of word: what each names, and those that are refused, for their numbers or for
// hardware the server lacks.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim_fault_fit.h"
#include "sim/sim_faults.h"
#include "sim/sim_populator.h"
#include "sim/sim_profile_catalogue.h"
#include "sim/sim_server.h"

namespace {

using FaultProbe = std::function<bool(SimFaults&)>;

FaultProbe msrWriteProbe(unsigned msr, unsigned cpu) {
    return [=](SimFaults& f) { return f.msrWriteFails(msr, cpu); };
}
FaultProbe msrReadProbe(unsigned msr, unsigned cpu) {
    return [=](SimFaults& f) { return f.msrReadFails(msr, cpu); };
}
FaultProbe pciReadProbe(unsigned bus) {
    return [=](SimFaults& f) { return f.pciReadFails(0, bus, 3, 0); };
}
FaultProbe pciWriteProbe(unsigned bus) {
    return [=](SimFaults& f) { return f.pciWriteFails(0, bus, 3, 0); };
}

struct CountCase {
    const char* name;
    const char* faults;
    std::vector<FaultProbe> accesses;  // in this order
    std::vector<bool> failed;          // what each of them gives
    friend void PrintTo(const CountCase& c, std::ostream* out) { *out << c.name; }
};

const CountCase kCountCases[] = {
    {"FirstWritePassesLaterOnesFail",
     "msr-write:0x1a0@0/1",
     {msrWriteProbe(0x1A0, 0), msrWriteProbe(0x1A0, 0), msrWriteProbe(0x1A0, 0)},
     {false, true, true}},
    // Another processor, register or direction is not the word's: never failed, never counted.
    {"OnlyTheWordsAccessesCount",
     "msr-write:0x1a0@0/1",
     {msrWriteProbe(0x1A0, 1), msrReadProbe(0x1A0, 0), msrWriteProbe(0x1A1, 0), msrWriteProbe(0x1A0, 0),
      msrWriteProbe(0x1A0, 1), msrWriteProbe(0x1A0, 0)},
     {false, false, false, false, false, true}},
    {"EveryProcessorShareTheCountOfAWordWithout@",
     "msr-read:0x19c/2",
     {msrReadProbe(0x19C, 3), msrReadProbe(0x19C, 0), msrReadProbe(0x19C, 3), msrReadProbe(0x19C, 5)},
     {false, false, true, true}},
    {"NoneLetThroughIsAPlainFault", "msr-read:0x19c@2/0", {msrReadProbe(0x19C, 2)}, {true}},
    // Each word counts the access, whether the other one fails it or not.
    {"TwoWordsCountEachAccessBoth",
     "msr-write:0x38d/1,msr-write:0x38d@0/2",
     {msrWriteProbe(0x38D, 0), msrWriteProbe(0x38D, 0), msrWriteProbe(0x38D, 0)},
     {false, true, true}},
    {"ConfigurationReadsAndWritesCountApart",
     "pci-read:0:1e:3.0/1 pci-write:0:1e:3.0/2",
     {pciReadProbe(0x1E), pciWriteProbe(0x1E), pciReadProbe(0x1E), pciWriteProbe(0x1E), pciWriteProbe(0x1E),
      pciReadProbe(0x1F)},
     {false, false, true, false, true, false}},
    {"LargestCount",
     "msr-write:0x1a0/18446744073709551615",
     {msrWriteProbe(0x1A0, 0), msrWriteProbe(0x1A0, 7)},
     {false, false}},
};

class SimFaultCounts : public testing::TestWithParam<CountCase> {};

TEST_P(SimFaultCounts, FirstAccessesPassEveryLaterOneFails) {
    const CountCase& c = GetParam();
    SimFaults faults;
    std::string error;
    ASSERT_TRUE(faults.parse(c.faults, &error)) << error;
    std::vector<bool> failed;
    for (const FaultProbe& probe : c.accesses) failed.push_back(probe(faults));
    EXPECT_EQ(failed, c.failed);
}

INSTANTIATE_TEST_SUITE_P(Words, SimFaultCounts, testing::ValuesIn(kCountCases),
                         [](const testing::TestParamInfo<CountCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// Threads of one process share one count: exactly N of their accesses pass.
TEST(SimFaultCount, ThreadsShareOneCount) {
    constexpr unsigned kThreads = 8, kEach = 2000, kPasses = 5000;
    SimFaults faults;
    faults.failMsrWrite(0x38F, -1, kPasses);
    std::atomic<unsigned> passed{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t)
        threads.emplace_back([&faults, &passed, t] {
            for (unsigned i = 0; i < kEach; ++i)
                if (!faults.msrWriteFails(0x38F, t)) ++passed;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(passed.load(), kPasses);
}

// The server asks once per access that reaches the register: an access to a processor whose
// device is missing is not counted.
TEST(SimFaultCount, ServerCountsEachAccessOnce) {
    SimProfile profile;
    ASSERT_TRUE(simBuiltinProfile("default", 8, &profile));
    SimServer::Options bare;
    bare.populate = false;
    SimServer server(profile, "", bare);
    server.defineMsr(0x1A0, SimRegisterDef(SimScope::Thread));
    std::string error;
    ASSERT_TRUE(server.faults().parse("msr-write:0x1a0/2 msr-device:6", &error)) << error;
    EXPECT_EQ(server.writeMsr(6, 0x1A0, 1), SimStatus::Missing);
    EXPECT_EQ(server.writeMsr(0, 0x1A0, 1), SimStatus::Ok);
    uint64_t value = 0;
    EXPECT_EQ(server.readMsr(0, 0x1A0, &value), SimStatus::Ok);
    EXPECT_EQ(server.writeMsr(1, 0x1A0, 1), SimStatus::Ok);
    EXPECT_EQ(server.writeMsr(0, 0x1A0, 0), SimStatus::Fault);
    EXPECT_EQ(server.peekMsr(0, 0x1A0), 1u);
}

TEST(SimFaultCount, MalformedCountsAreRefused) {
    for (const char* bad :
         {"msr-write:0x1a0/", "msr-write:0x1a0@0/x", "msr-read:0x1a0/-1", "msr-read:0x1a0/+1",
          "msr-write:0x1a0/18446744073709551616", "msr-write:0x1a0/99999999999999999999",
          "msr-write:0x1a0/1/2", "msr-write:/1", "pci-read:0:1e:3.0/", "pci-write:0:1e:3.0/1x",
          "pci-device:0:1e:3.0/1", "msr-device:2/1", "mailbox-busy/1"}) {
        SimFaults faults;
        std::string error;
        EXPECT_FALSE(faults.parse(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

// Every kind of word with its numbers at the edges of what they name, written in each way
// they may be: the word fails exactly what was typed, not a neighbour a wrapped or cut number
// would name.
struct WordCase {
    const char* word;
    FaultProbe named;      // fails, or is missing, after the word
    FaultProbe neighbour;  // does not
};

const WordCase kWordCases[] = {
    {"msr-read:1a2@3", msrReadProbe(0x1A2, 3), msrReadProbe(0x1A2, 2)},
    {"msr-write:0xFFFFFFFF@2147483647", msrWriteProbe(0xFFFFFFFF, 2147483647), msrWriteProbe(0xFFFFFFFF, 0)},
    {"msr-write:0X0001a0@007/0", msrWriteProbe(0x1A0, 7), msrWriteProbe(0x1A0, 0)},
    {"msr-device:2147483647", [](SimFaults& f) { return f.msrDeviceMissing(2147483647); },
     [](SimFaults& f) { return f.msrDeviceMissing(0); }},
    {"pci-read:65535:ff:1f.7", [](SimFaults& f) { return f.pciReadFails(65535, 0xFF, 0x1F, 7); },
     [](SimFaults& f) { return f.pciReadFails(0, 0xFF, 0x1F, 7); }},
    {"pci-write:0:0x1E:0x3.0x0", pciWriteProbe(0x1E), pciWriteProbe(0x1F)},
    {"pci-device:0:1e:3.0", [](SimFaults& f) { return f.pciDeviceMissing(0, 0x1E, 3, 0); },
     [](SimFaults& f) { return f.pciDeviceMissing(0, 0x1E, 3, 1); }},
    {"oc-voltage:255@4294967295.4294967295=2047",
     [](SimFaults& f) { return f.voltageRefused(4294967295u, 4294967295u, 255, 2047); },
     [](SimFaults& f) { return f.voltageRefused(4294967295u, 4294967295u, 255, 2046); }},
    {"oc-voltage:02@0.03", [](SimFaults& f) { return f.voltageRefused(0, 3, 2, 0); },
     [](SimFaults& f) { return f.voltageRefused(0, 0, 2, 0); }},
    // Named as the DIMMs ask for a command, however its numbers were written.
    {"nvdimm-ioctl:08.000", [](SimFaults& f) { return f.has("nvdimm-ioctl:8.0"); },
     [](SimFaults& f) { return f.has("nvdimm-status:8.0"); }},
    {"nvdimm-status:255.255", [](SimFaults& f) { return f.has("nvdimm-status:255.255"); },
     [](SimFaults& f) { return f.has("nvdimm-ioctl:255.255"); }},
};

TEST(SimFaultWords, NumbersAtTheirEdgesNameWhatWasTyped) {
    for (const WordCase& c : kWordCases) {
        SCOPED_TRACE(c.word);
        SimFaults faults;
        std::string error;
        ASSERT_TRUE(faults.parse(c.word, &error)) << error;
        EXPECT_TRUE(c.named(faults));
        EXPECT_FALSE(c.neighbour(faults));
    }
}

// A number with a sign, junk, digits of another base or a value beyond what it names is
// refused with the word, whichever field of whichever kind holds it.
TEST(SimFaultWords, NumbersThatCannotBeHonouredAreRefused) {
    for (const char* bad : {
             // clang-format off
             "msr-write:-0x1a0",             "msr-write:+1a0",               "msr-write:0x1000001a0/1",
             "msr-read:100000000",           "msr-read:0x",                  "msr-read:0x0x1a0",
             "msr-read:1a0g",                "msr-write:0x1a0@-1/1",         "msr-write:0x1a0@+1/1",
             "msr-write:0x1a0@4294967296/1", "msr-write:0x1a0@2147483648",   "msr-write:0x1a0@0x1",
             "msr-write:0x1a0@1x",           "msr-write:0x1a0@",             "msr-device:4294967296",
             "msr-device:2147483648",        "msr-device:-1",                "msr-device:+2",
             "msr-device:0x2",               "pci-write:0:1ff:a.2",          "pci-read:0:-1:3.0",
             "pci-read:0:+1e:3.0",           "pci-read:0:1e:20.0",           "pci-read:0:1e:3.8",
             "pci-read:0:1e:3.-0",           "pci-read:0:1e:3.0x",           "pci-read:0:0x:3.0",
             "pci-read:65536:1e:3.0",        "pci-read:-1:1e:3.0",           "pci-read:0x0:1e:3.0",
             "pci-device:4294967296:1e:3.0", "pci-write:0:1e:3.0/-1",        "oc-voltage:256@0.0",
             "oc-voltage:-1@0.0",            "oc-voltage:0@4294967296.0",    "oc-voltage:0@0.-1",
             "oc-voltage:0@0.+3",            "oc-voltage:0@0.3=-1",          "oc-voltage:0@0.3=2048",
             "oc-voltage:0@0.3=0x10",        "nvdimm-ioctl:256.0",           "nvdimm-ioctl:-8.0",
             "nvdimm-status:8.+3",           "nvdimm-ioctl:8.0x1",
             // clang-format on
         }) {
        SimFaults faults;
        std::string error;
        EXPECT_FALSE(faults.parse(bad, &error)) << bad;
        EXPECT_EQ(error, std::string("bad fault '") + bad + "'");
    }
}

// A word on a processor, package, core or PCI function the server lacks could never fire:
// the server refuses it with the word as typed. Each field at its edge: the last one the
// server has passes, the first one past it is refused. The adaptive default has what the
// machine it adapts to gives it.
struct HardwareCase {
    const char* profile;
    unsigned machineCpus;
    const char* words;
    const char* refused;  // the word refused; none when every word fits
};

// large: 2 packages of 28 cores, 112 processors, PCI segment 0 alone, the hub at 0:0:1f.0 and
// package 1's target-list function at 0:95:1d.1; a segment is compared whole (256 is not 0).
// default on 8 processors: 1 package of 4 cores; on 2: 1 core.
const HardwareCase kHardwareCases[] = {
    {"large", 8, "msr-write:0x1a0@111/1 msr-read:0x1a2@111 msr-device:111 msr-read:0x1a2", nullptr},
    {"large", 8, "msr-write:0x1a0@112/1", "msr-write:0x1a0@112/1"},
    {"large", 8, "msr-read:0x1a2@112", "msr-read:0x1a2@112"},
    {"large", 8, "msr-device:112", "msr-device:112"},
    {"large", 8, "msr-write:0X1A0@0112/1", "msr-write:0X1A0@0112/1"},
    {"large", 8, "oc-voltage:0@1.27 oc-voltage:2@0.0=10", nullptr},
    {"large", 8, "oc-voltage:0@2.0", "oc-voltage:0@2.0"},
    {"large", 8, "oc-voltage:0@0.28", "oc-voltage:0@0.28"},
    {"large", 8, "pci-read:0:0:1f.0 pci-write:0:95:1d.1/3 pci-device:0:0x95:0x1d.1", nullptr},
    {"large", 8, "pci-read:5:0:0.0", "pci-read:5:0:0.0"},
    {"large", 8, "pci-device:5:0:0.0", "pci-device:5:0:0.0"},
    {"large", 8, "pci-read:1:0:1f.0", "pci-read:1:0:1f.0"},
    {"large", 8, "pci-read:0:1:1f.0", "pci-read:0:1:1f.0"},
    {"large", 8, "pci-write:0:95:1c.1", "pci-write:0:95:1c.1"},
    {"large", 8, "pci-write:0:95:1d.0/3", "pci-write:0:95:1d.0/3"},
    {"large", 8, "pci-read:256:0:1f.0", "pci-read:256:0:1f.0"},
    {"large", 8, "pci-write:512:95:1d.1/3", "pci-write:512:95:1d.1/3"},
    {"large", 8, "pci-device:65280:0:1f.0", "pci-device:65280:0:1f.0"},
    {"large", 8, "msr-device:0, oc-voltage:0@2.0 msr-device:112", "oc-voltage:0@2.0"},
    {"large", 8, "device:zorsys device:mem mailbox-busy nvdimm-ioctl:8.0 access-init rt-priority", nullptr},
    {"default", 8, "msr-device:7 oc-voltage:0@0.3", nullptr},
    {"default", 8, "msr-device:8", "msr-device:8"},
    {"default", 8, "oc-voltage:0@0.4", "oc-voltage:0@0.4"},
    {"default", 8, "oc-voltage:0@1.0", "oc-voltage:0@1.0"},
    {"default", 2, "msr-write:0x1a0@1 oc-voltage:0@0.0", nullptr},
    {"default", 2, "msr-write:0x1a0@2", "msr-write:0x1a0@2"},
    {"default", 2, "oc-voltage:0@0.1", "oc-voltage:0@0.1"},
};

TEST(SimFaultWords, WordsOnHardwareTheServerLacksAreRefused) {
    for (const HardwareCase& c : kHardwareCases) {
        SCOPED_TRACE(std::string(c.profile) + " on " + std::to_string(c.machineCpus) + ": " + c.words);
        SimProfile profile;
        ASSERT_TRUE(simBuiltinProfile(c.profile, c.machineCpus, &profile));
        SimFaults faults;
        std::string error;
        ASSERT_TRUE(faults.parse(c.words, &error)) << error;
        EXPECT_EQ(simFaultsFitServer(faults, profile, &error), c.refused == nullptr);
        EXPECT_EQ(error, c.refused ? "bad fault '" + std::string(c.refused) + "'" : "");
    }
}

// Every built-in server tells its PCI functions from the profile alone, memory registers
// behind configuration space or behind a window alike, and a server made of the profile has
// each of them (its populators define registers on no other: the process would end). The hub
// passes; the function beside it, and the hub's on the segment 256 above, are refused.
TEST(SimFaultWords, EveryServerTellsItsPciFunctions) {
    const std::pair<const char*, unsigned> shapes[] = {{"default", 2}, {"cvt_fpga", 2}};
    std::vector<std::pair<std::string, unsigned>> servers;
    for (const std::string& name : simProfileNames()) servers.push_back({name, 8});
    for (const auto& shape : shapes) servers.push_back({shape.first, shape.second});
    for (const auto& named : servers) {
        SCOPED_TRACE(named.first + " on " + std::to_string(named.second));
        SimProfile profile;
        ASSERT_TRUE(simBuiltinProfile(named.first, named.second, &profile));
        const std::vector<SimPciFunction> told = simPciFunctions(profile);
        SimServer server(profile, "");
        ASSERT_TRUE(server.ready()) << server.error();
        for (const SimPciFunction& f : told)
            EXPECT_TRUE(server.pciDevicePresent(f.segment, f.bus, f.device, f.function))
                << f.segment << ":" << f.bus << ":" << f.device << "." << f.function;
        std::string error;
        for (const char* word : {"pci-read:0:0:1f.0", "pci-read:0:0:1f.1", "pci-read:256:0:1f.0"}) {
            SimFaults faults;
            ASSERT_TRUE(faults.parse(word, &error)) << error;
            EXPECT_EQ(simFaultsFitServer(faults, profile, &error), word == std::string("pci-read:0:0:1f.0"))
                << word;
        }
    }
}

}  // namespace
