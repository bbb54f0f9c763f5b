#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "affinity_door.h"
#include "allocation_trap.h"
#include "cpuid.h"
#include "sim/sim_affinity.h"
#include "sim/sim_cpuid.h"
#include "sim/sim_profile_catalogue.h"
#include "sim/sim_profile_choice.h"
#include "wait_until.h"

namespace {

// Runs body in a forked child (pinning there leaves the test process alone); true when the
// child's checks held.
template <class Body>
bool passesInChild(Body body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body() ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string text(const CPUID::Registers& r, std::initializer_list<unsigned> order) {
    std::string s;
    for (unsigned i : order) s.append(reinterpret_cast<const char*>(&r) + 4 * i, 4);
    return s;
}

// Every built-in server's answers agree with its topology, as the topology builder decodes them.
TEST(SimCpuid, AnswersAgreeWithTheProfileTopology) {
    for (const auto& name : simProfileNames()) {
        SimProfile p;
        ASSERT_TRUE(simBuiltinProfile(name, 8, &p));
        SimCpuid cpuid(p);
        CPUID::Registers leaf0 = cpuid.answer(0, 0, 0);
        EXPECT_EQ(text(leaf0, {1, 3, 2}), "GenuineVarno");
        EXPECT_GT(leaf0.eax, 0xBu);
        std::string brand;
        for (unsigned leaf = 0x80000002u; leaf <= 0x80000004u; ++leaf)
            brand += text(cpuid.answer(0, leaf, 0), {0, 1, 2, 3});
        EXPECT_STREQ(brand.c_str(), p.brand.c_str());
        EXPECT_EQ(cpuid.answer(0, 1, 0).eax, p.signature);
        EXPECT_EQ((cpuid.answer(0, 6, 0).eax >> 1) & 1, p.turboAvailable ? 1u : 0u);

        CPUID::ExtendedTopology smt, core, end;
        memcpy(&smt, &(const CPUID::Registers&)cpuid.answer(0, 0xB, 0), 16);
        memcpy(&core, &(const CPUID::Registers&)cpuid.answer(0, 0xB, 1), 16);
        memcpy(&end, &(const CPUID::Registers&)cpuid.answer(0, 0xB, 2), 16);
        EXPECT_EQ(smt.levelType(), unsigned(TOPOLOGY_LEVEL_TYPE_SMT));
        EXPECT_EQ(core.levelType(), unsigned(TOPOLOGY_LEVEL_TYPE_CORE));
        EXPECT_EQ(end.processorsAtLevel(), 0u);
        std::set<unsigned> ids;
        for (unsigned os = 0; os < p.logicalCount(); ++os) {
            unsigned id = cpuid.answer(os, 0xB, 0).edx;
            unsigned pkg, c, t;
            p.locate(os, &pkg, &c, &t);
            EXPECT_EQ(id >> core.shift(), pkg) << name << " os " << os;
            EXPECT_EQ((id & ((1u << core.shift()) - 1)) >> smt.shift(), c) << name << " os " << os;
            EXPECT_EQ(id & ((1u << smt.shift()) - 1), t) << name << " os " << os;
            EXPECT_EQ(cpuid.answer(os, 1, 0).ebx >> 24, id & 0xFF);
            ids.insert(id);
        }
        EXPECT_EQ(ids.size(), p.logicalCount()) << name;

        // Cache leaves end with a null type; sizes are what the profile says.
        unsigned sub = 0;
        for (; sub < 16; ++sub) {
            CPUID::CacheParameters c;
            memcpy(&c, &(const CPUID::Registers&)cpuid.answer(0, 4, sub), 16);
            if (c.cacheType() == CACHE_PARAM_TYPE_NULL) break;
            EXPECT_EQ(c.lineSize() * c.ways() * c.sets(), p.caches[sub].sizeBytes());
        }
        EXPECT_EQ(sub, p.caches.size());
    }
}

TEST(SimCpuid, DoorAnswersForThePinnedProcessor) {
    const SimProfile& p = simCurrentProfile();
    EXPECT_EQ(platformProcessorCount(), long(p.logicalCount()));
    unsigned count = std::min(p.logicalCount(), simMachineCpus());
    EXPECT_TRUE(passesInChild([&] {
        for (unsigned os = 0; os < count; ++os) {
            cpu_set_t mask;
            CPU_ZERO(&mask);
            CPU_SET(os, &mask);
            if (platformSetAffinity(0, sizeof mask, &mask) != 0) return false;
            CPUID::ExtendedTopology leaf;
            CPUID::cpuid(&leaf, 0);
            if (leaf.x2apicId() != p.x2apicId(os)) return false;
        }
        return true;
    }));
}

// A server larger than the machine: the thread is on the simulated processor it asked for
// while it stays pinned there, and really runs on CPU N modulo the machine's count.
TEST(SimAffinity, LargeServerMapsOntoTheMachine) {
    SimProfile large;
    ASSERT_TRUE(simBuiltinProfile("large", simMachineCpus(), &large));
    EXPECT_TRUE(passesInChild([&] {
        cpu_set_t mask;
        CPU_ZERO(&mask);
        CPU_SET(101, &mask);
        if (SimAffinity::set(large, 0, sizeof mask, &mask) != 0) return false;
        cpu_set_t real;
        sched_getaffinity(0, sizeof real, &real);
        unsigned expected = 101 % simMachineCpus();
        if (CPU_COUNT(&real) != 1 || !CPU_ISSET(expected, &real)) return false;
        if (SimAffinity::currentProcessor(large) != 101) return false;
        cpu_set_t reported;
        SimAffinity::get(large, 0, sizeof reported, &reported);
        if (CPU_COUNT(&reported) != 1 || !CPU_ISSET(101, &reported)) return false;
        // Pinned some other way: the record no longer holds.
        CPU_ZERO(&real);
        CPU_SET((expected + 1) % simMachineCpus(), &real);
        sched_setaffinity(0, sizeof real, &real);
        return SimAffinity::currentProcessor(large) != 101 || simMachineCpus() == 1;
    }));
    // Nothing of the server asked for: refused, as the kernel refuses an empty set.
    cpu_set_t beyond;
    CPU_ZERO(&beyond);
    CPU_SET(200, &beyond);
    errno = 0;
    EXPECT_EQ(SimAffinity::set(large, 0, sizeof beyond, &beyond), -1);
    EXPECT_EQ(errno, EINVAL);
}

// Threads that pin themselves and end, one after another and more of them than the records
// hold at once: each record goes with its thread, and every pin is taken.
TEST(SimAffinity, EndedThreadsLeaveNoRecordBehind) {
    SimProfile large;
    ASSERT_TRUE(simBuiltinProfile("large", simMachineCpus(), &large));
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    unsigned real = 0;
    while (!CPU_ISSET(real, &allowed)) ++real;
    // Beyond the machine, so that only the record tells which processor the thread is on.
    const unsigned simulated = real + simMachineCpus();
    ASSERT_LT(simulated, large.logicalCount());
    size_t refused = 0;
    for (size_t n = 0; n < SimAffinity::kMaxRecorded + 16; ++n)
        std::thread([&] {
            cpu_set_t mask;
            CPU_ZERO(&mask);
            CPU_SET(simulated, &mask);
            if (SimAffinity::set(large, 0, sizeof mask, &mask) != 0 ||
                SimAffinity::currentProcessor(large) != simulated)
                ++refused;
        }).join();
    EXPECT_EQ(refused, 0u);
}

// Loads pin themselves right after their fork while the tool's other threads look up the
// records: every child pins, however busy the records were at its fork. A looker may have
// held the allocator's lock at the fork, and no fork handler frees it under the sanitizers,
// so the pin must allocate nothing: a child that did ends with kAllocated.
TEST(SimAffinity, ChildForkedWhileAnotherThreadLooksUpTheRecordsPinsItself) {
    constexpr int kAllocated = 2;
    SimProfile profile;
    ASSERT_TRUE(simBuiltinProfile("default", simMachineCpus(), &profile));
    std::atomic<bool> done{false};
    // Threads that look the records up all the time: several, so they are locked much of it.
    std::vector<std::thread> lookers;
    for (int n = 0; n < 4; ++n)
        lookers.emplace_back([&] {
            cpu_set_t mask;
            while (!done) SimAffinity::get(profile, 0, sizeof mask, &mask);
        });
    int hung = 0;
    bool failed = false;
    for (int i = 0; i < 500 && hung == 0 && !failed; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            cpu_set_t mask;
            CPU_ZERO(&mask);
            CPU_SET(0, &mask);
            AllocationTrap::start();
            const int rc = SimAffinity::set(profile, 0, sizeof mask, &mask);
            const unsigned allocations = AllocationTrap::stop();
            _exit(rc != 0 ? 1 : allocations != 0 ? kAllocated : 0);
        }
        if (pid < 0) {
            ADD_FAILURE() << "fork failed";
            break;
        }
        int status = 0;
        const bool ended = waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; });
        if (!ended) {
            ++hung;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            failed = true;
            ADD_FAILURE() << "fork " << i << ": "
                          << (WIFEXITED(status) && WEXITSTATUS(status) == kAllocated
                                  ? "the child allocated at its pin"
                                  : "the child's pin failed");
        }
    }
    done = true;
    for (std::thread& looker : lookers) looker.join();
    EXPECT_EQ(hung, 0) << "a child hung at its pin";
}

// The trap the test above stands on counts every form of new it replaces, under the sanitizers
// too, whose runtime may come before or after it; each block goes back through the delete of
// the layer that made it (the sanitizer pass checks the pairing). The operators are called by
// name: a new-expression's allocation may be left out by the optimiser.
TEST(AllocationTrap, CountsEveryReplacedFormOfNew) {
    const struct {
        const char* form;
        void (*allocate)();
    } cases[] = {
        {"new", [] { ::operator delete(::operator new(16)); }},
        {"new[]", [] { ::operator delete[](::operator new[](16)); }},
        {"nothrow new", [] { ::operator delete(::operator new(16, std::nothrow), std::nothrow); }},
        {"nothrow new[]", [] { ::operator delete[](::operator new[](16, std::nothrow), std::nothrow); }},
    };
    for (const auto& c : cases) {
        AllocationTrap::start();
        c.allocate();
        EXPECT_GE(AllocationTrap::stop(), 1u) << c.form;
    }
    AllocationTrap::start();
    EXPECT_EQ(AllocationTrap::stop(), 0u) << "counted with nothing made";
}

}  // namespace
