#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <set>

#include "fixture_root.h"
#include "sim/sim_profile_catalogue.h"
#include "sim/sim_profile_choice.h"
#include "sim/sim_profile_file.h"

namespace {

SimProfile builtin(const std::string& name, unsigned cpus) {
    SimProfile p;
    EXPECT_TRUE(simBuiltinProfile(name, cpus, &p)) << name;
    return p;
}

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
    SimProfile p = builtin("default", 8);
    for (unsigned core = 0; core < 4; ++core) {
        EXPECT_EQ(p.osNumber(0, core, 0), core);
        EXPECT_EQ(p.osNumber(0, core, 1), core + 4);
    }
    // Two packages: slot 0 of every core of both packages first.
    SimProfile large = builtin("large", 8);
    EXPECT_EQ(large.osNumber(1, 0, 0), 28u);
    EXPECT_EQ(large.osNumber(0, 0, 1), 56u);
    EXPECT_EQ(large.osNumber(1, 27, 1), 111u);
    std::set<uint32_t> apicIds;
    for (unsigned os = 0; os < large.logicalCount(); ++os) {
        unsigned pkg, core, thread;
        ASSERT_TRUE(large.locate(os, &pkg, &core, &thread));
        EXPECT_EQ(large.osNumber(pkg, core, thread), os);
        apicIds.insert(large.x2apicId(os));
    }
    EXPECT_EQ(apicIds.size(), 112u);
    unsigned pkg, core, thread;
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
        EXPECT_EQ(p.signature & 0xFFFFFFF0u, c.familyModel) << c.name;
        EXPECT_GE(p.signature & 0xFu, c.steppingMin) << c.name;
        EXPECT_LE(p.signature & 0xFu, c.steppingMax) << c.name;
        ASSERT_GE(p.capid.size(), 3u);
        EXPECT_EQ((p.capid[0] >> 3) & 7, c.segment) << c.name;
        EXPECT_LE(p.logicalCount(), 8u) << c.name;
        EXPECT_EQ(p.busNumbers.size(), p.packages);
    }
    SimProfile d = builtin("cvt_d", 8);
    EXPECT_EQ(d.capid[0] & 7, 0u);
    EXPECT_EQ((d.capid[2] >> 23) & 7, 7u);
    EXPECT_NE(builtin("cvt", 8).capid[0] & 7, 0u);  // a plain CVT is not taken for the D segment
    EXPECT_EQ(builtin("cvt_fpga", 8).fpgaCards.size(), 1u);
    uint32_t unsupported = builtin("unsupported", 8).signature & 0xFFFFFFF0u;
    for (uint32_t supported : {0x50650u, 0x506E0u, 0x50680u, 0x606A0u, 0x606C0u, 0x806F0u})
        EXPECT_NE(unsupported, supported);
}

TEST(SimProfile, FileStartsFromABaseAndReplacesLists) {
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
    EXPECT_EQ(p.signature, 0x606A6u);
    EXPECT_EQ(p.coresPerPackage, 2u);
    EXPECT_EQ(p.threadsPerCore, 2u);  // kept from the base
    EXPECT_EQ(p.brand, "Varno(R) Test Part @ 1.00GHz");
    EXPECT_EQ(p.turboSse, (std::vector<unsigned>{30, 29}));
    ASSERT_EQ(p.dimms.size(), 2u);
    EXPECT_DOUBLE_EQ(p.dimms[0].temperature, 41.5);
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
        // A product of packages, cores and threads beyond what a server has, or beyond 32 bits.
        // clang-format off
        {"packages = 65536\n", "line 1: 'packages' makes 65536 x 1 x 1"},
        {"cores = 1024\nthreads = 4194304\n", "line 2: 'threads' makes 1 x 1024 x 4194304"},  // 2^32
        {"cores = 1025\n", "line 1: bad value for 'cores'"},
        {"cores = 16\nthreads = 2\npackages = 33\n", "line 3: 'packages' makes 33 x 16 x 2 logical processors; a server has at most 1024"},
        {"threads = 4294967295\n", "line 1: 'threads' makes"},
        {"just words\n", "line 1: expected key = value"},
        {"threads = 0\n", "at least one package"},
        // clang-format on
    };
    for (const auto& c : cases) {
        SimProfile p;
        std::string error;
        EXPECT_FALSE(simParseProfileText(c.text, 8, &p, &error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave " << error;
    }
}

TEST(SimProfile, SelectionByNameOrFile) {
    SimProfile p;
    std::string error;
    ASSERT_TRUE(simSelectProfile("", 8, &p, &error));
    EXPECT_EQ(p.name, "default");
    ASSERT_TRUE(simSelectProfile("qrv", 8, &p, &error));
    EXPECT_EQ(p.signature, 0x806F8u);
    EXPECT_FALSE(simSelectProfile("no_such", 8, &p, &error));
    EXPECT_NE(error.find("no_such"), std::string::npos);

    FixtureRoot dir;
    const std::string path = dir.text("profile.txt", "base = two_package\nname = from-file\n");
    ASSERT_TRUE(simSelectProfile(path, 8, &p, &error)) << error;
    EXPECT_EQ(p.name, "from-file");
    EXPECT_EQ(p.packages, 2u);
    EXPECT_FALSE(simSelectProfile("/nonexistent/profile.txt", 8, &p, &error));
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
        std::string command = std::string("env ") + c.env + " " + ZOR_SIM_STATE_BIN + " --profile 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buf[256];
        while (fgets(buf, sizeof buf, pipe)) out += buf;
        int status = pclose(pipe);
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.env;
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.env << ": " << out;
    }
}

}  // namespace
#endif
