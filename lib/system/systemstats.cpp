/*
 * Builds the machine's hardware model once and tears it down in order. initialize takes a hardware
 * access from the factory, builds the topology and then, for each package in ascending order,
 * builds the processor model, chipset, processor sampler, memory model and memory sampler. It then
 * walks the persistent-memory handle files and flags the memory slots they name. The destructor
 * first lets every sampler restore its counter state, then deletes the per-package objects, the
 * topology and the access last.
 */
#include "systemstats.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "chipset.h"
#include "cpu.h"
#include "cputopology.h"
#include "cpuutil.h"
#include "imsr.h"
#include "mem.h"
#include "memutil.h"
#include "nvdimm_platform.h"

namespace {

// The NVDIMM walk stops after this many device numbers, 0 to 254.
constexpr unsigned kMaxNvDimms = 255;

template <typename T>
T* at(const std::vector<T*>& list, unsigned package) {
    // An index past the end gives null rather than failing.
    return package < list.size() ? list[package] : nullptr;
}

template <typename T>
void deleteAll(std::vector<T*>& list) {
    for (T* item : list) delete item;
    list.clear();
}

// The one integer word of an NFIT handle file; false when there is no word or it is not
// a whole number (automatic base).
enum class HandleRead { Missing, Malformed, Ok };
HandleRead readHandle(const std::string& path, unsigned* handle) {
    // The "e" mode opens the file close-on-exec.
    FILE* f = fopen(path.c_str(), "re");
    if (!f) return HandleRead::Missing;
    char word[100];
    const bool got = fscanf(f, "%99s", word) == 1;
    fclose(f);
    if (!got) return HandleRead::Malformed;
    char* end = nullptr;
    // Base 0 accepts "0x1123" as hex, "010" as octal and plain decimal. The value is then narrowed
    // to unsigned.
    unsigned long long value = strtoull(word, &end, 0);
    // Rejects an empty parse and any trailing characters, such as "12ab".
    if (end == word || *end != '\0') return HandleRead::Malformed;
    *handle = static_cast<unsigned>(value);
    return HandleRead::Ok;
}

}  // namespace

SystemStats::SystemStats() : SystemStats(&IMSR::createInstance) {}

SystemStats::SystemStats(AccessFactory access) : makeAccess(std::move(access)) {}

SystemStats::~SystemStats() {
    // The samplers put back the counter controls they found before anything goes.
    for (CPUUtil* util : cpuUtils)
        if (util) util->cleanUp();
    for (MEMUtil* util : memUtils)
        if (util) util->cleanUp();
    deleteAll(cpus);
    deleteAll(mems);
    deleteAll(cpuUtils);
    deleteAll(memUtils);
    deleteAll(chipsets);
    delete cpuTopology;
    cpuTopology = nullptr;
    delete hwAccess;
    hwAccess = nullptr;
}

unsigned SystemStats::packageCount() const { return cpuTopology ? cpuTopology->packageCount() : 0; }

CPUUtil* SystemStats::cpuStats(unsigned package) const { return at(cpuUtils, package); }

MEMUtil* SystemStats::memStats(unsigned package) const { return at(memUtils, package); }

Chipset* SystemStats::getChipset(unsigned package) const { return at(chipsets, package); }

bool SystemStats::initialize(bool allowPmuWrites, bool useFixedCounters) {
    // The model is built once; a second call would leak the first.
    if (hwAccess) return errorText.empty();
    // The factory may return null.
    hwAccess = makeAccess();
    if (!hwAccess) {
        errorText = "no hardware access";
        return false;
    }
    hwAccess->setDebug(debug);
    // The topology is created before the access is initialised, so after a failed initialisation
    // it still exists and the destructor frees it.
    cpuTopology = new CPUTopology();
    if (!hwAccess->initialize()) {
        errorText = hwAccess->error();
        return false;
    }
    driverLoaded = hwAccess->isDriverLoaded();
    cpuTopology->build();
    // packageCount() comes from the topology just built, so this loop builds every package the
    // topology reports.
    for (unsigned i = 0; i < packageCount(); ++i) buildPackage(i, allowPmuWrites, useFixedCounters);
    detectNVDimmConfig();
    return true;
}

void SystemStats::buildPackage(unsigned package, bool allowPmuWrites, bool useFixedCounters) {
    CPU* cpu = CPU::createInstance(package, hwAccess, cpuTopology);
    cpus.push_back(cpu);
    // Each chipset gets package 0's processor as well as its own. For package 0 both arguments are
    // the same object, since cpus.front() is the one just pushed.
    Chipset* chipset = new Chipset(static_cast<int>(package), cpus.front(), cpu, hwAccess);
    chipsets.push_back(chipset);

    // The sampler saves and programs the counter controls before the package's memory model
    // exists; it never uses a memory model, so it is given none.
    CPUUtil* util = new CPUUtil(cpu, nullptr, chipset, hwAccess, cpuTopology);
    cpuUtils.push_back(util);
    util->setFreqMethod(useFixedCounters ? CPUUtil::FREQ_FIXED : CPUUtil::FREQ_APERF_MPERF);
    util->initialize(allowPmuWrites);

    MEM* mem = MEM::createInstance(cpu, chipset, hwAccess, cpuTopology);
    mems.push_back(mem);
    mem->init();

    // Made after MEM::init, which builds the controller, channel and slot records it reads.
    MEMUtil* memUtil = new MEMUtil(cpu, mem, chipset, hwAccess, cpuTopology);
    memUtils.push_back(memUtil);
    memUtil->initialize();
    // The -1.0 sentinel means only the first package's sampler sets the total.
    if (totalMem == -1.0) totalMem = memUtil->totalMem()->value;
}

int SystemStats::detectNVDimmConfig() {
    for (unsigned n = 0; n < kMaxNvDimms; ++n) {
        unsigned handle = 0;
        switch (readHandle(nvdimm::handlePath(n), &handle)) {
        // The walk stops at the first missing handle file, so devices are expected to be numbered
        // contiguously from 0.
        case HandleRead::Missing: return -1;
        case HandleRead::Malformed: printf("NMEM NFIT handle has unexpected format!\n"); return -1;
        case HandleRead::Ok: break;
        }
        // A handle outside the model is skipped and the walk continues.
        markNvDimm(handle, n);
    }
    return 0;
}

bool SystemStats::markNvDimm(unsigned handle, unsigned n) {
    // The handle packs fields in nibbles: 0x1123 gives socket 1, controller 1, channel 2 and slot
    // 3.
    const unsigned socket = (handle >> 12) & 0xFF;
    const int mc = static_cast<int>((handle >> 8) & 0xF);
    const int ch = static_cast<int>((handle >> 4) & 0xF);
    const int slot = static_cast<int>(handle & 0xF);
    MEMUtil* util = memStats(socket);
    // The handle's fields are checked against the sampler's counts before the device is opened.
    if (!util || mc >= util->numMCs() || ch >= util->maxChannels() || slot >= util->maxSlots()) return false;

    const std::string path = nvdimm::devicePath(n);
    // The device is opened only to check that it can be opened, then closed straight away.
    int fd = open(path.c_str(), O_RDWR | O_DSYNC | O_CLOEXEC);
    if (fd < 0) {
        printf("Cannot open %s\n", path.c_str());
        return false;
    }
    close(fd);
    std::vector<MemMC>& controllers = util->mem()->getMemMC();
    // The fields are checked again against the actual controller, channel and slot vectors, which
    // may be smaller than the sampler's maxima.
    if (static_cast<size_t>(mc) >= controllers.size()) return false;
    std::vector<MemChann>& channels = controllers[mc].channels;
    if (static_cast<size_t>(ch) >= channels.size() || static_cast<size_t>(slot) >= channels[ch].slots.size())
        return false;
    MemSlot& target = channels[ch].slots[slot];
    target.hasNvDevice = true;
    target.devicePath = path;
    return true;
}
