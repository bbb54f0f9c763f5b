/*
 * Turns the raw records of a persistent-memory DIMM's firmware replies into report text. The
 * public helpers each convert one field (a code to a name, revision bytes to text, 4 KiB units to
 * gigabytes, milli-units to whole units, a temperature word to degrees). The file-local helpers
 * add the unit words. nvdimmBlockTexts draws on all six reply records to build the block's lines
 * in print order.
 */
#include "nvdimm_format.h"

#include <cmath>
#include <cstdio>

#include "report_format.h"

namespace report {

std::string nvdimmDeviceName(unsigned id) {
    switch (id) {
    case 2426: return "DVK";
    case 2427: return "JNQ";
    default: return "Unknown";
    }
}

// The speed code indexes the table directly.
std::string nvdimmSpeedName(unsigned code) {
    static const char* const kSpeeds[] = {"1600 MT/s", "1866 MT/s", "2133 MT/s", "2400 MT/s",
                                          "2666 MT/s", "2933 MT/s", "3200 MT/s"};
    // Any code at or past the seventh entry gives "Unknown". That includes 0xFF, the speed an
    // NvdimmReplies keeps when its I/O-init command failed.
    return code < sizeof kSpeeds / sizeof kSpeeds[0] ? kSpeeds[code] : "Unknown";
}

std::string nvdimmFirmwareText(const uint8_t revision[5]) {
    char text[16];
    // Bytes are printed from index 4 down to 0, and the last two are run together:
    // {0x75,0x53,0x00,0x02,0x01} gives "01.02.00.5375".
    snprintf(text, sizeof text, "%02x.%02x.%02x.%02x%02x", revision[4], revision[3], revision[2], revision[1],
             revision[0]);
    return text;
}

// Widening to 64 bits before multiplying matters because a count of 4 KiB units times 4096 can
// exceed 32 bits. For example, 262144 units come out as 1.0.
double nvdimmGigabytes(uint32_t units4k) { return double(uint64_t(units4k) * 4096) / 1024 / 1024 / 1024; }

// Integer division truncates, so 1999 gives 1 and 999 gives 0.
uint32_t nvdimmWhole(uint32_t milli) { return milli / 1000; }

std::string nvdimmTemperatureText(uint16_t word) {
    char text[16];
    // A value of four or more digits widens the field instead of being cut.
    snprintf(text, sizeof text, "%3ld", std::lround(nvTemperature(word)));
    return text;
}

namespace {

// The figure is printed through fixed with no decimals, then " GB" is appended.
std::string gigabytes(uint32_t units4k) { return fixed(nvdimmGigabytes(units4k), 0) + " GB"; }

std::string wholeWatts(uint32_t milliwatts) { return decimal(nvdimmWhole(milliwatts)) + " W"; }

std::string seconds(uint32_t milliseconds) { return decimal(nvdimmWhole(milliseconds)) + " sec"; }

std::string thresholds(uint16_t shutdown, uint16_t start, uint16_t stop) {
    return "Shutdown: " + nvdimmTemperatureText(shutdown) + " C, Start: " + nvdimmTemperatureText(start) +
           " C, Stop: " + nvdimmTemperatureText(stop) + " C";
}

}  // namespace

std::vector<std::string> nvdimmBlockTexts(const NvdimmReplies& r) {
    const identify_info_s& id = r.identify;
    const device_character_s& dc = r.character;
    const power_mgmt_policy_s& pm = r.powerPolicy;
    // The API version word is split into its high byte (before the dot) and low byte (after it),
    // so 0x0105 prints "1.5". Current limits come from the power-management policy, and maxima
    // from the device characteristics. The report time constant comes from the feature policy.
    // Only mbb_enabled == 1 reads as Enabled.
    return {
        nvdimmDeviceName(id.device_id) + " (Rev. " + numfmt::hexDigitsLower(id.revision_id) + "), FW: " +
            nvdimmFirmwareText(id.fw_revision) + ", API: " + decimal(unsigned(id.api_version >> 8)) + "." +
            decimal(unsigned(id.api_version & 0xFF)),
        "S/N: " + hexDigits(id.serial_number) + ", SKU: " + hexDigits(id.sku),
        "DIMM Size: " + gigabytes(id.raw_capacity) + ", Speed: " + nvdimmSpeedName(r.ioInit.speed_code),
        "2LM Size: " + gigabytes(r.partition.volatile_capacity) + ", PM Size: " +
            gigabytes(r.partition.persistent_capacity) + ", Raw Size: " + gigabytes(r.partition.raw_capacity),
        "Power Management --",
        " Avg Power Limit (PL): " + wholeWatts(pm.avg_power_limit) +
            " (max: " + wholeWatts(dc.max_avg_power_limit) + ")",
        " Power Report Time Constant (TC): " + seconds(r.featurePolicy.power_report_time_constant) +
            " (max: " + seconds(dc.max_power_report_time_constant) + ")",
        std::string(" Memory Bandwidth Boost: ") + (pm.mbb_enabled == 1 ? "Enabled" : "Disabled"),
        "  PL: " + wholeWatts(pm.mbb_power_limit) + " (max: " + wholeWatts(dc.max_mbb_power_limit) +
            "), TC: " + seconds(pm.mbb_time_constant) + " (max: " + seconds(dc.max_mbb_time_constant) + ")",
        "Temperature Threshold --",
        " (Controller) " + thresholds(dc.ctrl_shutdown_temp, dc.ctrl_start_temp, dc.ctrl_stop_temp),
        " (Media)      " + thresholds(dc.media_shutdown_temp, dc.media_start_temp, dc.media_stop_temp),
    };
}

}  // namespace report
