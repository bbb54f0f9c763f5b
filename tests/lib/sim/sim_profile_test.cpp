/*
 * Tests how simulated server profiles are built, read and chosen: built-in profiles that fit their
 * topology to a processor count, Linux-style processor numbering and x2APIC ids, each generation's
 * identity fields, and the key = value profile text with its per-key ranges and the checks between
 * keys made once the whole text is read. Errors are matched by their text, which carries the line
 * at fault. Choosing a profile from a path is also run in a forked child that the parent watches
 * for output, an end, a time limit and resident memory, so a FIFO or /dev/zero cannot hang the
 * test or fill the memory. When ZOR_SIM_STATE_BIN is defined, a last test runs that program under
 * several ZOR_SIM_PROFILE values.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>

#include "fixture_root.h"
#include "wait_until.h"
#include "sim/sim_profile_catalogue.h"
#include "sim/sim_profile_choice.h"
#include "sim/sim_profile_file.h"
#include "sim/sim_profile_keys.h"

namespace {

// EXPECT rather than ASSERT: an unknown name records a failure naming it and still returns a
// default-built profile, so the calling test goes on.
SimProfile builtin(const std::string& name, unsigned cpus) {
    SimProfile p;
    EXPECT_TRUE(simBuiltinProfile(name, cpus, &p)) << name;
    return p;
}

// Worked: default on 8 processors is 1 x 4 x 2, on 3 it is 1 x 3 x 1 and on 1 it is 1 x 1 x 1;
// large stays 2 x 28 x 2 even on 2 processors, so not every profile shrinks to the machine.
TEST(SimProfile, AdaptiveTopologyFollowsTheMachine) {
    struct Case {
        const char* name;
        unsigned cpus, packages, cores, threads;
    } cases[] = {
        {"default", 8, 1, 4, 2}, {"default", 2, 1, 1, 2},     {"default", 1, 1, 1, 1},
        {"default", 3, 1, 3, 1}, {"two_package", 8, 2, 2, 2}, {"two_package", 2, 2, 1, 1},
        {"ndl", 6, 1, 3, 2},     {"large", 2, 2, 28, 2},
    };
    for (const auto& c : cases) {
        SimProfile p = builtin(c.name, c.cpus);
        EXPECT_EQ(p.packages, c.packages) << c.name << " on " << c.cpus;
        EXPECT_EQ(p.coresPerPackage, c.cores) << c.name << " on " << c.cpus;
        EXPECT_EQ(p.threadsPerCore, c.threads) << c.name << " on " << c.cpus;
    }
}

TEST(SimProfile, NumbersProcessorsAsLinuxDoesOnServers) {
    // In the default 1 x 4 x 2 layout, thread 0 of core c is processor c and thread 1 is c + 4.
    SimProfile p = builtin("default", 8);
    for (unsigned core = 0; core < 4; ++core) {
        EXPECT_EQ(p.osNumber(0, core, 0), core);
        EXPECT_EQ(p.osNumber(0, core, 1), core + 4);
    }
    // Two packages: slot 0 of every core of both packages first.
    SimProfile large = builtin("large", 8);
    // These follow thread x 56 + package x 28 + core: (1, 0, 0) is 28, (0, 0, 1) is 56 and (1, 27,
    // 1) is 56 + 28 + 27 = 111.
    EXPECT_EQ(large.osNumber(1, 0, 0), 28u);
    EXPECT_EQ(large.osNumber(0, 0, 1), 56u);
    EXPECT_EQ(large.osNumber(1, 27, 1), 111u);
    // locate must invert osNumber for all 112 processors, and the set shows each has its own
    // x2APIC id.
    std::set<uint32_t> apicIds;
    for (unsigned os = 0; os < large.logicalCount(); ++os) {
        unsigned pkg, core, thread;
        ASSERT_TRUE(large.locate(os, &pkg, &core, &thread));
        EXPECT_EQ(large.osNumber(pkg, core, thread), os);
        apicIds.insert(large.x2apicId(os));
    }
    EXPECT_EQ(apicIds.size(), 112u);
    unsigned pkg, core, thread;
    // 112 is one past the last processor, so locate refuses it.
    EXPECT_FALSE(large.locate(112, &pkg, &core, &thread));
}

// Each generation's identity, as the generation tests decode it.
TEST(SimProfile, CoversEveryGeneration) {
    struct Case {
        const char* name;
        uint32_t familyModel;
        unsigned steppingMin, steppingMax;
        unsigned segment;  // CAPID0 bits 5:3
    } cases[] = {
        // clang-format off
        {"cvt", 0x50650, 0, 4, 7},    {"cvt_d", 0x50650, 0, 4, 7}, {"cvt_fpga", 0x50650, 0, 4, 3},
        {"umb", 0x50650, 5, 9, 7},    {"fmt", 0x50650, 10, 15, 7}, {"ndl", 0x606A0, 0, 15, 7},
        {"ndl_d", 0x606C0, 0, 15, 7}, {"qrv", 0x806F0, 0, 15, 7},  {"default", 0x50650, 0, 4, 7},
        // clang-format on
    };
    for (const auto& c : cases) {
        SimProfile p = builtin(c.name, 8);
        EXPECT_EQ(p.vendor, "GenuineVarno");
        // The low nibble of the signature is the stepping, checked against each generation's
        // range; the bits above hold family and model.
        EXPECT_EQ(p.signature & 0xFFFFFFF0u, c.familyModel) << c.name;
        EXPECT_GE(p.signature & 0xFu, c.steppingMin) << c.name;
        EXPECT_LE(p.signature & 0xFu, c.steppingMax) << c.name;
        ASSERT_GE(p.capid.size(), 3u);
        EXPECT_EQ((p.capid[0] >> 3) & 7, c.segment) << c.name;
        // Every generation fits within the 8 processors it is given, with one row of bus numbers
        // per package.
        EXPECT_LE(p.logicalCount(), 8u) << c.name;
        EXPECT_EQ(p.busNumbers.size(), p.packages);
    }
    // cvt_d differs from cvt in CAPID0 bits 2:0, which are 0, and CAPID2 bits 25:23, which are all
    // set.
    SimProfile d = builtin("cvt_d", 8);
    EXPECT_EQ(d.capid[0] & 7, 0u);
    EXPECT_EQ((d.capid[2] >> 23) & 7, 7u);
    EXPECT_NE(builtin("cvt", 8).capid[0] & 7, 0u);  // a plain CVT is not taken for the D segment
    EXPECT_EQ(builtin("cvt_fpga", 8).fpgaCards.size(), 1u);
    // The unsupported profile's family and model, stepping masked off, match none of the six
    // supported ones.
    uint32_t unsupported = builtin("unsupported", 8).signature & 0xFFFFFFF0u;
    for (uint32_t supported : {0x50650u, 0x506E0u, 0x50680u, 0x606A0u, 0x606C0u, 0x806F0u})
        EXPECT_NE(unsupported, supported);
}

TEST(SimProfile, FileStartsFromABaseAndReplacesLists) {
    // The text replaces the whole dimm and cache lists of its base rather than adding to them,
    // keeps whatever no line sets, and drops what follows a #.
    const char* text =
        "# a small NDL server\n"
        "base = ndl\n"
        "name = lab-ndl\n"
        "cores = 2      # fixed\n"
        "brand = Varno(R) Test Part @ 1.00GHz\n"
        "turbo_sse = 30 29\n"
        "dimm = 0 0 0 32 41.5\n"
        "dimm = 1 1 1 256 50 persistent\n"
        "cache = 3 3 12 64 4096 package\n";
    SimProfile p;
    std::string error;
    ASSERT_TRUE(simParseProfileText(text, 8, &p, &error)) << error;
    EXPECT_EQ(p.name, "lab-ndl");
    // 0x606A6 comes from the ndl base, since no line sets the signature.
    EXPECT_EQ(p.signature, 0x606A6u);
    EXPECT_EQ(p.coresPerPackage, 2u);
    EXPECT_EQ(p.threadsPerCore, 2u);  // kept from the base
    EXPECT_EQ(p.brand, "Varno(R) Test Part @ 1.00GHz");
    EXPECT_EQ(p.turboSse, (std::vector<unsigned>{30, 29}));
    ASSERT_EQ(p.dimms.size(), 2u);
    EXPECT_DOUBLE_EQ(p.dimms[0].temperature, 41.5);
    // A trailing persistent word marks the DIMM, and a trailing package word marks the cache as
    // per package.
    EXPECT_TRUE(p.dimms[1].persistent);
    ASSERT_EQ(p.caches.size(), 1u);
    EXPECT_TRUE(p.caches[0].perPackage);
    EXPECT_EQ(p.memControllers, 4u);  // kept from the base
}

TEST(SimProfile, FileErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"cores = 2\nbase = cvt\n", "line 2: base must come first"},
        {"base = nothing\n", "line 1: base must come first"},
        {"colour = red\n", "line 1: unknown key 'colour'"},
        {"packages = two\n", "line 1: bad value for 'packages'"},
        {"dimm = 0 0 0 16\n", "line 1: bad value for 'dimm'"},
        // Numbers beyond their field are refused, never cut down to its width.
        {"base = cvt\nsignature = 0x150654\nsignature = 0x150654000\n", "line 3: bad value for 'signature'"},
        {"tjmax = 18446744073709551616\n", "line 1: bad value for 'tjmax'"},
        {"cache = 1 1 8 64 4294967296\n", "line 1: bad value for 'cache'"},
        {"turbo_sse = 30 4294967326\n", "line 1: bad value for 'turbo_sse'"},
        // Every character a digit: a second 0x is none.
        {"signature = 0x0x50654\n", "line 1: bad value for 'signature'"},
        // A product of packages, cores and threads beyond what a server has.
        // clang-format off
        {"cores = 1024\nthreads = 2\n", "line 2: 'threads' makes 1 x 1024 x 2"},
        {"cores = 1025\n", "line 1: bad value for 'cores'"},
        {"cores = 128\nthreads = 2\npackages = 8\n", "line 3: 'packages' makes 8 x 128 x 2 logical processors; a server has at most 1024"},
        {"threads = 4294967295\n", "line 1: bad value for 'threads'"},
        {"just words\n", "line 1: expected key = value"},
        // clang-format on
    };
    // Worked: 'base = nothing' fails as base not first, as an unknown base does; 4294967326 is
    // 2^32 + 30, which a cut to 32 bits would read as 30; 'cores = 1024' with 'threads = 2' makes
    // 2048 logical processors, over 1024, and is named at the threads line.
    for (const auto& c : cases) {
        SimProfile p;
        std::string error;
        // Each text is parsed for 8 processors, and the expected message need only appear inside
        // the error.
        EXPECT_FALSE(simParseProfileText(c.text, 8, &p, &error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave " << error;
    }
}

// Every number of a profile file has its physical range: a value outside it is refused with
// the key and the value named, and a value at the range's edge is taken.
TEST(SimProfile, FileRefusesNumbersOutsideTheirRange) {
    const struct {
        const char* line;
        const char* message;  // after "line 2: "; empty: accepted
    } cases[] = {
        // clang-format off
        {"signature = 0x10000000",      "bad value for 'signature': 0x10000000 is outside 0x0 to 0xfffffff"},
        {"packages = 0",                "bad value for 'packages': 0 is outside 1 to 8"},
        {"packages = 9",                "bad value for 'packages': 9 is outside 1 to 8"},
        {"cores = 0",                   "bad value for 'cores': 0 is outside 1 to 1024"},
        {"threads = 0",                 "bad value for 'threads': 0 is outside 1 to 2"},
        {"threads = 4",                 "bad value for 'threads': 4 is outside 1 to 2"},
        {"cache = 4 3 8 64 64",         "bad value for 'cache': level 4 is outside 1 to 3"},
        {"cache = 1 0 8 64 64",         "bad value for 'cache': type 0 is outside 1 to 3"},
        {"cache = 1 1 0 64 64",         "bad value for 'cache': ways 0 is outside 1 to 64"},
        {"cache = 1 1 8 8 64",          "bad value for 'cache': line size 8 is outside 16 to 256 bytes"},
        {"cache = 1 1 8 64 0",          "bad value for 'cache': sets 0 is outside 1 to 16777216"},
        {"cache = 3 3 64 256 1048576",  "bad value for 'cache': size 17179869184 is outside 1024 to 4294967295 bytes"},
        {"min_ratio = 0",               "bad value for 'min_ratio': 0 is outside 1 to 255"},
        {"efficiency_ratio = 256",      "bad value for 'efficiency_ratio': 256 is outside 1 to 255"},
        {"base_ratio = 0",              "bad value for 'base_ratio': 0 is outside 1 to 255"},
        {"turbo_cores = 2 0",           "bad value for 'turbo_cores': 0 is outside 1 to 255"},
        {"turbo_sse = 300",             "bad value for 'turbo_sse': 300 is outside 1 to 255"},
        {"turbo_avx2 = 9 8 7 6 5 4 3 2 1", "bad value for 'turbo_avx2': number of entries 9 is outside 0 to 8"},
        {"turbo_avx512 = 0",            "bad value for 'turbo_avx512': 0 is outside 1 to 255"},
        {"uncore_min_ratio = 0",        "bad value for 'uncore_min_ratio': 0 is outside 1 to 127"},
        {"uncore_max_ratio = 128",      "bad value for 'uncore_max_ratio': 128 is outside 1 to 127"},
        {"tdp = nan",                   "bad value for 'tdp': nan is outside 1 to 4000 W"},
        {"tdp = 0",                     "bad value for 'tdp': 0 is outside 1 to 4000 W"},
        {"tdp = -5",                    "bad value for 'tdp': -5 is outside 1 to 4000 W"},
        {"pl1 = inf",                   "bad value for 'pl1': inf is outside 1 to 4000 W"},
        {"pl2 = -inf",                  "bad value for 'pl2': -inf is outside 1 to 4000 W"},
        {"pl1_time = 0",                "bad value for 'pl1_time': 0 is outside 0.001 to 1000 s"},
        {"pl2_time = nan",              "bad value for 'pl2_time': nan is outside 0.001 to 1000 s"},
        {"dram_tdp = 0",                "bad value for 'dram_tdp': 0 is outside 1 to 1000 W"},
        {"idle_power = -1",             "bad value for 'idle_power': -1 is outside 0 to 1000 W"},
        {"power_per_busy_core = nan",   "bad value for 'power_per_busy_core': nan is outside 0 to 1000 W"},
        {"tjmax = 0",                   "bad value for 'tjmax': 0 is outside 50 to 127 C"},
        {"tcc_offset = 64",             "bad value for 'tcc_offset': 64 is outside 0 to 63 C"},
        {"idle_temperature = nan",      "bad value for 'idle_temperature': nan is outside 0 to 200 C"},
        {"load_temperature = 1e9",      "bad value for 'load_temperature': 1000000000 is outside 0 to 200 C"},
        {"thermal_time_constant = -1",  "bad value for 'thermal_time_constant': -1 is outside 0 to 3600 s"},
        {"thermal_time_constant = inf", "bad value for 'thermal_time_constant': inf is outside 0 to 3600 s"},
        {"capid = 0 0 0 0 0 0 0 0 0 0 0", "bad value for 'capid': number of entries 11 is outside 0 to 10"},
        {"bus_numbers = 0 1 2",         "bad value for 'bus_numbers': numbers in a row 3 is outside 6 to 6"},
        {"bus_numbers = 0 1 2 3 4 256", "bad value for 'bus_numbers': 256 is outside 0 to 255"},
        {"mmcfg = 0x80000001",          "bad value for 'mmcfg': 0x80000001 is outside 0x0 to 0xf0000000 in steps of 0x10000000"},
        {"mmcfg = 0x100000000",         "bad value for 'mmcfg': 0x100000000 is outside 0x0 to 0xf0000000 in steps of 0x10000000"},
        {"controllers = 0",             "bad value for 'controllers': 0 is outside 1 to 8"},
        {"channels = 0",                "bad value for 'channels': 0 is outside 1 to 8"},
        {"slots = 4",                   "bad value for 'slots': 4 is outside 1 to 3"},
        {"dimm = 8 0 0 16 35",          "bad value for 'dimm': controller 8 is outside 0 to 7"},
        {"dimm = 0 0 0 0 35",           "bad value for 'dimm': size 0 is outside 1 to 4096 GiB"},
        {"dimm = 0 0 0 16 nan",         "bad value for 'dimm': temperature nan is outside 0 to 200 C"},
        {"chipset_device_id = 0x10000", "bad value for 'chipset_device_id': 0x10000 is outside 0x0 to 0xffff"},
        {"chipset_temperature = -300",  "bad value for 'chipset_temperature': -300 is outside 0 to 200 C"},
        {"fpga = 0 0x5e 45 -1",         "bad value for 'fpga': power -1 is outside 0 to 500 W"},
        {"fpga = 0 0x5e inf 25",        "bad value for 'fpga': temperature inf is outside 0 to 200 C"},
        {"vendor = GenuineVarnoX",      "bad value for 'vendor': length 13 is outside 0 to 12 characters"},
        {"brand = " "Varno(R) Kestrel(R) Platinum 8180 CPU @ 2.50GHz!", "bad value for 'brand': length 48 is outside 0 to 47 characters"},
        // The edges of the ranges.
        {"thermal_time_constant = 0", ""},  {"tdp = 4000", ""},     {"pl1_time = 0.001", ""},
        {"slots = 3", ""},                  {"packages = 1", ""},   {"idle_power = 0", ""},
        {"tjmax = 127", ""},                {"mmcfg = 0xf0000000", ""}, {"cores = auto", ""},
        // clang-format on
    };
    // Worked: 'cache = 3 3 64 256 1048576' is 64 ways x 256-byte lines x 1048576 sets =
    // 17179869184 bytes, above 4294967295 although each field lies in its own range; 'mmcfg =
    // 0x80000001' is inside the span but not a multiple of 0x10000000.
    for (const auto& c : cases) {
        SimProfile p;
        std::string error;
        const std::string text = std::string("base = cvt\n") + c.line + "\n";
        // An empty message marks an edge value, such as 'tdp = 4000' or 'cores = auto', that must
        // be accepted.
        if (!*c.message) {
            EXPECT_TRUE(simParseProfileText(text, 8, &p, &error)) << c.line << ": " << error;
            continue;
        }
        EXPECT_FALSE(simParseProfileText(text, 8, &p, &error)) << c.line;
        EXPECT_EQ(error, std::string("line 2: ") + c.message) << c.line;
    }
}

// Limits that depend on each other come in order once the whole file is read, whichever
// line sets them; the later line of the two is named.
TEST(SimProfile, FileRefusesLimitsOutOfOrder) {
    const struct {
        const char* text;  // after "base = cvt"
        const char* message;
    } cases[] = {
        // clang-format off
        {"min_ratio = 12\nefficiency_ratio = 11\n", "line 3: 'min_ratio' 12 must be at most 'efficiency_ratio' 11"},
        {"base_ratio = 9\n",                        "line 2: 'efficiency_ratio' 10 must be at most 'base_ratio' 9"},
        {"uncore_min_ratio = 30\n",                 "line 2: 'uncore_min_ratio' 30 must be at most 'uncore_max_ratio' 24"},
        {"pl1 = 200\n",                             "line 2: 'pl1' 200 must be at most 'pl2' 180"},
        {"idle_temperature = 80\n",                 "line 2: 'idle_temperature' 80 must be at most 'load_temperature' 75"},
        {"tcc_offset = 60\ntjmax = 60\n",           "line 3: 'tcc_offset' 60 must be below 'tjmax' 60"},
        {"packages = 2\n",                          "line 2: 'packages' 2 must be at most 'bus_numbers' number of rows 1"},
        {"controllers = 1\n",                       "line 2: 'dimm' controller 1 must be below 'controllers' 1"},
        {"channels = 2\n",                          "line 2: 'dimm' channel 2 must be below 'channels' 2"},
        {"dimm = 0 0 2 16 35\n",                    "line 2: 'dimm' slot 2 must be below 'slots' 2"},
        {"fpga = 1 0x5e 45 25\n",                   "line 2: 'fpga' package 1 must be below 'packages' 1"},
        {"threads = 1\n",                           "line 2: 'threads' cannot be honoured while 'cores' is auto (the machine's processor count sets both)"},
        // In order once the file is read, whatever the order of the lines.
        {"threads = 1\ncores = 4\n", ""},
        {"dimm = 0 0 0 16 35\ncontrollers = 1\n", ""},
        {"bus_numbers = 0 1 2 3 4 5\nbus_numbers = 128 129 130 131 132 133\npackages = 2\n", ""},
        {"pl2 = 300\npl1 = 250\n", ""},
        // clang-format on
    };
    // 'threads = 1' before 'cores = 4' passes because the check waits for the whole text, and two
    // bus_numbers lines give the two rows that 'packages = 2' needs.
    for (const auto& c : cases) {
        SimProfile p;
        std::string error;
        const std::string text = std::string("base = cvt\n") + c.text;
        // Acceptance must match an empty message and the error must equal it exactly, so an
        // accepted text leaves the error empty.
        EXPECT_EQ(simParseProfileText(text, 8, &p, &error), !*c.message) << c.text;
        EXPECT_EQ(error, c.message) << c.text;
    }
}

// The built-in servers lie within the same ranges, on any machine they adapt to.
TEST(SimProfile, EveryBuiltinProfileIsWithinTheRanges) {
    // 1024 is the largest count tried, the most logical processors a profile file may describe.
    for (unsigned cpus : {1u, 2u, 3u, 8u, 1024u})
        for (const std::string& name : simProfileNames()) {
            std::string error;
            EXPECT_TRUE(simCheckProfile(builtin(name, cpus), &error))
                << name << " on " << cpus << ": " << error;
        }
}

TEST(SimProfile, SelectionByNameOrFile) {
    SimProfile p;
    std::string error;
    // An empty choice gives default, a built-in name its profile, and an unknown name an error
    // that repeats it.
    ASSERT_TRUE(simSelectProfile("", 8, &p, &error));
    EXPECT_EQ(p.name, "default");
    ASSERT_TRUE(simSelectProfile("qrv", 8, &p, &error));
    EXPECT_EQ(p.signature, 0x806F8u);
    EXPECT_FALSE(simSelectProfile("no_such", 8, &p, &error));
    EXPECT_NE(error.find("no_such"), std::string::npos);

    FixtureRoot dir;
    const std::string path = dir.text("profile.txt", "base = two_package\nname = from-file\n");
    // A path to a readable file selects the profile that file describes.
    ASSERT_TRUE(simSelectProfile(path, 8, &p, &error)) << error;
    EXPECT_EQ(p.name, "from-file");
    EXPECT_EQ(p.packages, 2u);
    EXPECT_FALSE(simSelectProfile("/nonexistent/profile.txt", 8, &p, &error));
}

// What choosing a profile file gave, found in a child process: a read that never ends, or
// that grows without bound, fails the test instead of hanging it or filling the memory.
struct Chosen {
    // Set only when the read end of the pipe reports the child's end closed.
    bool ended = false;
    std::string said;  // the error, or the cores the profile has
};

// The resident memory of a process, in bytes.
uint64_t residentBytes(pid_t pid) {
    // statm's second field is the resident page count; if the file cannot be read both fields stay
    // 0 and the result is 0.
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * uint64_t(sysconf(_SC_PAGESIZE));
}

Chosen chooseInChild(const std::string& path) {
    int out[2];
    // The pipe is close-on-exec; if it cannot be made, the returned Chosen never ended, so the
    // test fails rather than passes without a child.
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    // Flushing first keeps buffered output from being written a second time by the child.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        SimProfile p;
        std::string error;
        const std::string said =
            simSelectProfile(path, 8, &p, &error) ? "cores " + std::to_string(p.coresPerPackage) : error;
        // _exit skips exit handlers and destructors in the forked copy of the test process; status
        // 0 only when the whole answer was written.
        _exit(write(out[1], said.data(), said.size()) == ssize_t(said.size()) ? 0 : 1);
    }
    // With the parent's write end closed, read returns 0 once the child's copy is gone, which is
    // what marks the end.
    close(out[1]);
    Chosen chosen;
    const auto end = std::chrono::steady_clock::now() + kStateWait;
    pollfd fd = {out[0], POLLIN, 0};
    char buf[512];
    // Each round checks memory, then waits up to 10 ms for data; a read error leaves ended false
    // and the loop tries again until kStateWait runs out.
    while (!chosen.ended && std::chrono::steady_clock::now() < end) {
        // Over 1 GiB resident counts as unbounded growth and stops the wait.
        if (residentBytes(pid) > (1ull << 30)) {
            chosen.said = "grew beyond 1 GiB";
            break;
        }
        if (poll(&fd, 1, 10) <= 0) continue;
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n > 0) chosen.said.append(buf, size_t(n));
        chosen.ended = n == 0;
    }
    close(out[0]);
    // The child is killed whether or not it ended and then reaped, so none outlives the call.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return chosen;
}

// Only a regular file of at most 1 MiB is read: anything else is refused at once with its
// name, and a file that names no server says why and where. Numbers are decimal.
TEST(SimProfile, FileIsReadOnlyWhenItIsARegularFileOfBoundedSize) {
    FixtureRoot dir;
    const std::string fifo = dir / "fifo.prof", zero = dir / "zero.prof", folder = dir / "folder.prof";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The link to /dev/zero is reported as a character device, so the type checked is that of what
    // the link points to.
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string head = "base = cvt\ncores = 3\n#";
    // head plus padding makes exactly 1 << 20 = 1048576 bytes, the largest size taken; the padding
    // continues the # line, so the text still gives 3 cores, and beyond is one byte longer.
    const std::string atBound = dir.text("bound.prof", head + std::string((1 << 20) - head.size(), 'x'));
    const std::string beyond = dir.text("beyond.prof", head + std::string((1 << 20) + 1 - head.size(), 'x'));
    const struct {
        std::string path;
        std::string said;
    } cases[] = {
        // clang-format off
        {fifo,   "profile file '" + fifo + "' is a FIFO, not a regular file"},
        {zero,   "profile file '" + zero + "' is a character device, not a regular file"},
        {folder, "profile file '" + folder + "' is a directory, not a regular file"},
        {beyond, "profile file '" + beyond + "' is larger than a profile file may be (1 MiB)"},
        {atBound, "cores 3"},
        {dir / "missing.prof", "profile file '" + dir / "missing.prof" + "' cannot be read: No such file or directory"},
        {dir.text("empty.prof", ""), dir / "empty.prof: no key = value line: a profile file starts with 'base = NAME'"},
        {dir.text("notes.prof", "# only notes\n\n"), dir / "notes.prof: no key = value line: a profile file starts with 'base = NAME'"},
        {dir.text("nobase.prof", "# mine\ncores = 4\n"), dir / "nobase.prof: line 2: there is no 'base = NAME' first to give what no line sets: bad value for 'cache': number of entries 0 is outside 1 to 16"},
        {dir.text("octal.prof", "base = cvt\ncores = 010\n"), "cores 10"},
        {dir.text("eight.prof", "base = cvt\ncores = 08\n"), "cores 8"},
        {dir.text("hex.prof", "base = cvt\ncores = 0x10\n"), "cores 16"},
        {dir.text("bare.prof", "base = cvt\ncores = 0x\n"), dir / "bare.prof: line 2: bad value for 'cores': '0x' (not a number, out of range, or the wrong words)"},
        // clang-format on
    };
    // Worked: '010' reads as 10 and '08' as 8, not as octal, while '0x10' is hex 16 and a bare
    // '0x' is refused; the file without base fails because nothing gives it caches.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Chosen chosen = chooseInChild(c.path);
        // A hang or an endless read shows as not ended, whatever said holds.
        EXPECT_TRUE(chosen.ended) << "choosing the profile did not end";
        EXPECT_EQ(chosen.said, c.said);
    }
}

}  // namespace

#ifdef ZOR_SIM_STATE_BIN
namespace {

// The process's profile comes from ZOR_SIM_PROFILE; an unknown one stops the process.
TEST(SimProfile, EnvironmentChoosesTheProcessProfile) {
    struct Case {
        const char* env;
        const char* expected;
        int status;
    } cases[] = {
        {"ZOR_SIM_PROFILE=large", "logical 112", 0},
        {"ZOR_SIM_PROFILE=ndl_d", "signature 0x000606c1", 0},
        {"ZOR_SIM_PROFILE=", "name default", 0},
        {"ZOR_SIM_PROFILE=bogus", "no simulated server named 'bogus'", 1},
    };
    for (const auto& c : cases) {
        // env sets the variable for the child only, and 2>&1 puts the error text into the output
        // searched.
        std::string command = std::string("env ") + c.env + " " + ZOR_SIM_STATE_BIN + " --profile 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buf[256];
        while (fgets(buf, sizeof buf, pipe)) out += buf;
        // pclose returns the wait status of the shell, so WEXITSTATUS gives the program's exit
        // code, 0 for a known or empty profile and 1 for an unknown one.
        int status = pclose(pipe);
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.env;
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.env << ": " << out;
    }
}

}  // namespace
#endif
