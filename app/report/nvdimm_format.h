#pragma once
// What the persistent-memory DIMM report makes of the firmware's replies: the device and
// speed codes as text, the firmware revision, capacities in gigabytes, milli-units in
// whole units, temperature words in whole degrees, and the block's lines.
#include <cstdint>
#include <string>
#include <vector>

#include "nvdimm_records.h"

namespace report {

std::string nvdimmDeviceName(unsigned id);
std::string nvdimmSpeedName(unsigned code);

// The five revision bytes from the last to the first: "01.02.00.5375".
std::string nvdimmFirmwareText(const uint8_t revision[5]);
// A capacity in 4 KiB units in gigabytes; 64-bit arithmetic, so no size overflows.
double nvdimmGigabytes(uint32_t units4k);
// Milliwatts or milliseconds in watts or seconds, the remainder dropped.
uint32_t nvdimmWhole(uint32_t milli);
// A temperature word rounded to whole degrees, half away from zero (25.5 -> 26,
// -25.5 -> -26), right-aligned in three characters.
std::string nvdimmTemperatureText(uint16_t word);

// The six replies of one DIMM; a failed command leaves its record zeroed (speed 0xFF,
// boost off), as the report prints it.
struct NvdimmReplies {
    identify_info_s identify{};
    opt_conf_data_policy_s featurePolicy{};
    nvlx_io_init_info_s ioInit{};
    dimm_partition_info_s partition{};
    power_mgmt_policy_s powerPolicy{};
    device_character_s character{};
    NvdimmReplies() { ioInit.speed_code = 0xFF; }
};

// The texts of the block's lines after its header, in print order, without label field.
std::vector<std::string> nvdimmBlockTexts(const NvdimmReplies& r);

}  // namespace report
