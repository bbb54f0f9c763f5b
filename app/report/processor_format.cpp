/*
 * Builds the processor section's multi-number value texts with report_format's helpers.
 * turboRunLines and capidLines return finished label-and-value lines, while turboBinPieces returns
 * fragments that the caller emits one at a time in order.
 */
#include "processor_format.h"

#include <cstdio>

#include "report_format.h"

namespace report {

std::string cpuIdText(uint32_t signature, uint32_t family, uint32_t model, uint32_t stepping) {
    return hex8(signature) + " (Family " + decimal(family) + " Model " + hexDigits(model) + "h Stepping " +
           decimal(stepping) + ")";
}

std::vector<std::string> turboRunLines(const std::vector<unsigned>& fused,
                                       const std::vector<unsigned>& resolved) {
    std::vector<std::string> lines;
    size_t first = 0;
    // c runs one past the last core so the final run is flushed there. For fused {3000,3000,2800}:
    // at c=2 the value differs, giving "1 - 2" and setting first=2. At c=3 the end gives "3 - 3".
    // An empty fused yields no lines.
    for (size_t c = 1; c <= fused.size(); ++c) {
        if (c < fused.size() && fused[c] == fused[first]) continue;
        char label[64];
        snprintf(label, sizeof label, "   %2zu - %2zu Cores (Fused/Resolved):", first + 1, c);
        // A resolved vector shorter than fused shows 0 for any run starting beyond its end.
        unsigned firstResolved = first < resolved.size() ? resolved[first] : 0;
        lines.push_back(valueLine(label, decimal(fused[first]) + " / " + decimal(firstResolved) + " (MHz)"));
        first = c;
    }
    return lines;
}

std::vector<std::string> turboBinPieces(const std::vector<double>& ratios) {
    constexpr size_t kPerRow = 8;
    const std::string indent(22, ' ');  // 21 blanks and the separating one
    std::vector<std::string> pieces;
    for (size_t i = 0; i < ratios.size(); ++i) {
        // Bins are separated by ", " within a row. Index 8, 16 and so on start a new row with "\n"
        // and the indent instead. Index 0 gets neither.
        if (i % kPerRow != 0) {
            pieces.push_back(", ");
        } else if (i != 0) {
            pieces.push_back("\n");
            pieces.push_back(indent);
        }
        char bin[32];
        // Bin numbers are 1-based and zero-padded to two digits: "01C:".
        snprintf(bin, sizeof bin, "%02zuC:", i + 1);
        pieces.push_back(bin + fixed(ratios[i], 0) + "X");
    }
    // The closing newline is added only when at least one bin was printed.
    if (!ratios.empty()) pieces.push_back("\n");
    return pieces;
}

std::string powerLimitText(uint32_t enabled, uint32_t clamp, double watts, double time,
                           const std::string& unit) {
    // Only the value 1 counts as enabled or clamped. "ON " carries a trailing blank so it matches
    // the width of "OFF".
    return enabledText(enabled == 1) + ", Clamp " + (clamp == 1 ? "ON " : "OFF") +
           ", Power = " + fixed(watts, 0) + " W, Time = " + fixed(time, 2) + " " + unit;
}

std::string configTdpLevelText(double tdp, double minimum, double maximum, double mhz) {
    return fixed(tdp, 1) + " W (" + fixed(minimum, 1) + " W - " + fixed(maximum, 1) + " W), " +
           fixed(mhz, 0) + " MHz";
}

std::string currentConfigTdpText(uint32_t level, bool locked) {
    // Only level 0 reports the lock state.
    if (level == 0) return std::string("Nominal ") + (locked ? "[Locked]" : "[Unlocked]");
    return "NominalLevel " + decimal(level);
}

std::vector<std::string> capidLines(const std::vector<uint32_t>& capids) {
    std::vector<std::string> lines;
    for (size_t k = 0; k < capids.size(); ++k)
        lines.push_back(valueLine("CAPID" + std::to_string(k) + ":", hex8(capids[k])));
    return lines;
}

}  // namespace report
