/*
 * Simulates the vendor-command interface of persistent memory modules. The constructor lists one
 * device per persistent DIMM per package. install() writes a directory tree whose device files let
 * ioctl() recognize an open descriptor through /proc/self/fd. ioctl() parses the caller's command
 * buffer, applies injected faults, and asks answer() for a 128-byte reply. The reply is built from
 * the profile and, when a SimMemory is attached, from its current temperature and channel traffic.
 * install() must run before ioctl(), because deviceOf() refuses every descriptor while root is
 * empty.
 */
#include "sim/sim_nvdimm.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "nvdimm_platform.h"
#include "nvdimm_records.h"
#include "sim/sim_faults.h"
#include "sim/sim_memory.h"

namespace {

constexpr uint16_t kDeviceIdDvk = 2426;
constexpr unsigned kSpeedCode2666 = 4;
constexpr double kIdlePowerMw = 4200;
constexpr double kLoadPowerMw = 6000;  // added at full channel load

// An existing directory counts as success, so install() can run again over the same tree.
bool makeDir(const std::string& path) { return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

// The file is closed even when the write failed, and either failure makes the result false.
bool writeFile(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "w");
    if (!f) return false;
    bool ok = fputs(text.c_str(), f) >= 0;
    return fclose(f) == 0 && ok;
}

// Copies sizeof r bytes, so each record type must be at most 128 bytes.
template <class Record>
void emit(const Record& r, uint8_t reply[128]) {
    memcpy(reply, &r, sizeof r);
}

}  // namespace

// Units of 0.0625 °C in 14 bits, with bit 15 as the sign. For example, 82 gives 1312 (0x520) and
// -10 gives 160|0x8000 = 0x80A0. Magnitudes above about 1023.9 °C are cut by the mask.
uint16_t simNvTemperatureWord(double celsius) {
    uint16_t magnitude = uint16_t(std::lround(std::fabs(celsius) / 0.0625)) & 0x3FFF;
    return uint16_t(magnitude | (celsius < 0 ? 0x8000 : 0));
}

SimNvdimm::SimNvdimm(const SimProfile& profile, std::shared_ptr<SimMemory> memory, SimFaults* faults)
    : memory(std::move(memory)), faults(faults) {
    // Devices are numbered by package first, then profile order. For example, two packages with
    // three persistent DIMMs give six devices, and package 1's first DIMM is nmem3.
    for (unsigned pkg = 0; pkg < profile.packages; ++pkg)
        for (const SimDimm& d : profile.dimms)
            if (d.persistent) devices_.push_back({pkg, d.controller, d.channel, d.slot, d});
}

// root is kept even when creation fails partway, and the partial tree stays on disk.
bool SimNvdimm::install(const std::string& dir) {
    root = dir;
    if (!makeDir(root) || !makeDir(root + "/sys") || !makeDir(root + "/dev")) return false;
    for (size_t n = 0; n < devices_.size(); ++n) {
        std::string node = root + "/sys/nmem" + std::to_string(n);
        char handle[32];
        snprintf(handle, sizeof handle, "0x%x\n", devices_[n].handle());
        if (!makeDir(node) || !makeDir(node + "/nfit") || !writeFile(node + "/nfit/handle", handle))
            return false;
        // Empty device files exist only so that callers can open them and deviceOf() can map the
        // descriptor back to n.
        if (!writeFile(devRoot() + "nmem" + std::to_string(n), "")) return false;
    }
    return true;
}

int SimNvdimm::deviceOf(int fd) const {
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink does not terminate the string, hence the one byte kept back and the explicit 0.
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return -1;
    target[n] = 0;
    std::string prefix = devRoot() + "nmem";
    std::string path = target;
    if (root.empty() || path.compare(0, prefix.size(), prefix) != 0) return -1;
    std::string number = path.substr(prefix.size());
    // Only decimal digits may follow the prefix, and the index must be in range, so nmem10 with
    // four devices gives -1.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return -1;
    unsigned long index = std::stoul(number);
    return index < devices_.size() ? int(index) : -1;
}

// Buffer layout: the opcode word at 0, the input length at 4 and input bytes from 8. These are
// followed by the status, the output length at +4 and the output at +8. Only descriptor, request,
// length and injected faults set errno; a refused command still returns 0, with status 1.
int SimNvdimm::ioctl(int fd, unsigned long request, void* arg) {
    int n = deviceOf(fd);
    if (n < 0 || request != nvdimm::kVendorCommandIoctl || !arg) {
        errno = n < 0 ? ENOTTY : EINVAL;
        return -1;
    }
    uint8_t* buf = static_cast<uint8_t*>(arg);
    uint32_t opcodeWord, inLength, outLength;
    memcpy(&opcodeWord, buf, 4);
    memcpy(&inLength, buf + 4, 4);
    if (inLength > kMbPayloadSize) {
        errno = EINVAL;
        return -1;
    }
    uint8_t* tail = buf + 8 + inLength;
    memcpy(&outLength, tail + 4, 4);
    if (outLength > kMbPayloadSize) {
        errno = EINVAL;
        return -1;
    }
    // Example: opcodeWord 0x0308 gives opcode 0x08 and sub-opcode 0x03, which is switch key
    // 0x0803.
    uint8_t opcode = uint8_t(opcodeWord), subOpcode = uint8_t(opcodeWord >> 8);
    if (faults && faults->has(SimFaults::dimmCommand("nvdimm-ioctl", opcode, subOpcode))) {
        errno = EIO;
        return -1;
    }
    uint8_t reply[128] = {};
    uint32_t status = 0;
    // With the "nvdimm-status" fault the real reply is still copied out, only the status changes.
    if (!answer(unsigned(n), opcode, subOpcode, buf + 8, inLength, reply) ||
        (faults && faults->has(SimFaults::dimmCommand("nvdimm-status", opcode, subOpcode))))
        status = 1;  // the firmware's "invalid command"
    memcpy(tail, &status, 4);
    memcpy(tail + 8, reply, outLength);
    return 0;
}

bool SimNvdimm::answer(unsigned n, uint8_t opcode, uint8_t subOpcode, const uint8_t* input, uint32_t inLength,
                       uint8_t reply[128]) {
    if (n >= devices_.size()) return false;
    const Device& d = devices_[n];
    // Capacity in 4 KiB units, at 262144 per GiB; for example, 128 GiB gives 33554432.
    uint32_t capacity4k = uint32_t(d.dimm.sizeGiB * 262144ull);
    // Without a SimMemory, the profile's fixed temperature is used and the load is zero.
    double media = d.dimm.temperature, load = 0;
    if (memory) {
        media = memory->dimmTemperature(d.package, d.controller, d.channel, d.slot);
        SimMemory::Rates r = memory->channelRates(d.package, d.controller, d.channel);
        // Load is the channel's persistent-memory traffic as a fraction of peak, capped at 1.
        load = (r.pmemRead + r.pmemWrite) / SimMemory::kChannelPeakMBps;
        if (load > 1) load = 1;
    }
    memset(reply, 0, 128);
    switch (opcode << 8 | subOpcode) {
    case 0x0100: {
        identify_info_s r{};
        r.device_id = kDeviceIdDvk;
        r.revision_id = 0x20;
        const uint8_t fw[5] = {0x34, 0x12, 0x01, 0x05, 0x01};
        memcpy(r.fw_revision, fw, 5);
        r.raw_capacity = capacity4k;
        // The serial number varies with the device handle under a fixed high part.
        r.serial_number = 0x5A000000u | d.handle();
        r.sku = 0x100;
        r.api_version = 0x0109;
        emit(r, reply);
        return true;
    }
    case 0x0101: {
        device_character_s r{};
        r.ctrl_shutdown_temp = simNvTemperatureWord(102);
        r.media_shutdown_temp = simNvTemperatureWord(95);
        r.media_start_temp = simNvTemperatureWord(82);
        r.media_stop_temp = simNvTemperatureWord(80);
        r.ctrl_start_temp = simNvTemperatureWord(98);
        r.ctrl_stop_temp = simNvTemperatureWord(96);
        r.max_avg_power_limit = 18000;
        r.max_mbb_power_limit = 20000;
        r.max_mbb_time_constant = 15000;
        r.max_power_report_time_constant = 60000;
        emit(r, reply);
        return true;
    }
    case 0x0402: {
        power_mgmt_policy_s r{};
        r.avg_power_limit = 15000;
        r.mbb_enabled = 1;
        r.mbb_power_limit = 18000;
        r.mbb_time_constant = 10000;
        emit(r, reply);
        return true;
    }
    case 0x0406: {
        opt_conf_data_policy_s r{};
        r.power_report_time_constant = 500;
        emit(r, reply);
        return true;
    }
    case 0x0602: {
        dimm_partition_info_s r{};
        r.volatile_capacity = 0;
        r.persistent_capacity = capacity4k;
        r.raw_capacity = capacity4k;
        emit(r, reply);
        return true;
    }
    case 0x0606: {
        nvlx_io_init_info_s r{};
        r.speed_code = kSpeedCode2666;
        emit(r, reply);
        return true;
    }
    case 0x0800: {
        smart_health_s r{};
        r.media_temp = simNvTemperatureWord(media);
        // The controller is always reported 6 degrees above the media.
        r.ctrl_temp = simNvTemperatureWord(media + 6);
        // The alarm bit sets at 82 °C, the same value given as media_start_temp in 0x0101.
        r.alarm_trips = media >= 82 ? 0x2 : 0;
        emit(r, reply);
        return true;
    }
    case 0x0803: {
        if (inLength < 1 || input[0] != 4) return false;  // only the average power selector
        power_data_s r{};
        // Example: load 0.5 gives 4200+3000 = 7200 mW, split by truncation into 5040 and 2160.
        double total = kIdlePowerMw + kLoadPowerMw * load;
        r.power = uint16_t(total);
        r.power_12v = uint16_t(total * 0.7);
        r.power_1v2 = uint16_t(total * 0.3);
        emit(r, reply);
        return true;
    }
    // Unknown commands leave the reply zeroed and make ioctl() report status 1.
    default: return false;
    }
}
