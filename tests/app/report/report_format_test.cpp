// The reports' line layout and the processor section's composite values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "processor_format.h"
#include "report_format.h"

namespace {

using report::valueLine;

// Concatenates the pieces in order; an empty vector gives "".
std::string joined(const std::vector<std::string>& pieces) {
    std::string text;
    for (const std::string& p : pieces) text += p;
    return text;
}

TEST(ReportLayout, LabelFieldBannersAndNumberForms) {
    // The label is padded to 36 characters and followed by one blank. Here 24 characters plus 12
    // spaces is 36, so the value starts in column 38.
    EXPECT_EQ("ZOR Mon Update Interval:" + std::string(12, ' ') + " 1000000 usec\n",
              valueLine("ZOR Mon Update Interval:", "1000000 usec"));
    // A label that fills the field is followed by the separating blank only; a longer one is printed whole.
    EXPECT_EQ("PCH Catastrophic Trip Point (CTRIP): 120\n",
              valueLine("PCH Catastrophic Trip Point (CTRIP):", "120"));
    // The 40-character label is printed in full, so the value is pushed right and no longer starts
    // in column 38.
    EXPECT_EQ(std::string(40, 'L') + " v\n", valueLine(std::string(40, 'L'), "v"));
    // "Spurline Frequency:" is 19 characters plus 17 spaces, which fills the 36-character field
    // with no separator blank after it.
    EXPECT_EQ("Spurline Frequency:" + std::string(17, ' ') + "\n", report::labelLine("Spurline Frequency:"));
    EXPECT_EQ(std::string(33, '>') + " Platform Controller Hub: [PCH] " + std::string(33, '<') + "\n",
              report::banner(" Platform Controller Hub: [PCH] "));
    // Banner text is padded with trailing blanks to 32 characters, here 7 + 25. Together with the
    // 33 marks on each side, every banner is 98 characters wide.
    EXPECT_EQ(std::string(33, '>') + " FPGA: " + std::string(25, ' ') + std::string(33, '<') + "\n",
              report::banner(" FPGA: "));

    struct Number {
        std::string actual, expected;
    } numbers[] = {
        {report::hex(0xffff), "0xFFFF"},
        {report::hex(0), "0x0"},
        {report::hex(~0ull), "0xFFFFFFFFFFFFFFFF"},
        {report::hex8(0xFE110), "0x000FE110"},
        {report::hex8(1), "0x00000001"},
        {report::hex8(0x123456789ull), "0x123456789"},
        {report::hex16(0x1234), "0x0000000000001234"},
        {report::hexDigits(0xa5c0), "A5C0"},
        {report::fixed(2000.0, 0), "2000"},
        {report::fixed(59799.4, 0), "59799"},
        {report::fixed(165.75, 1), "165.8"},
        {report::fixed(0.009765625 * 1000, 2), "9.77"},
        {report::fixed(-40.0, 0), "-40"},
        {report::fixed(1e300, 0).substr(0, 4), "1000"},
        {report::decimal(int32_t(-5)), "-5"},
        {report::decimal(uint64_t(~0ull)), "18446744073709551615"},
    };
    // Some rules shown here: hex prints uppercase with no padding, hex8 pads to eight digits but
    // never cuts a wider value, and fixed rounds to the given decimals (59799.4 gives 59799 and
    // 165.75 gives 165.8).
    for (const Number& n : numbers) EXPECT_EQ(n.expected, n.actual);
}

TEST(ProcessorFormat, CpuIdLine) {
    struct Case {
        uint32_t signature, family, model, stepping;
        const char* text;
    } cases[] = {
        {0x50657, 6, 0x55, 7, "0x00050657 (Family 6 Model 55h Stepping 7)"},
        {0x606A6, 6, 0x6A, 6, "0x000606A6 (Family 6 Model 6Ah Stepping 6)"},
        {0x806F8, 6, 0x8F, 8, "0x000806F8 (Family 6 Model 8Fh Stepping 8)"},
        {0, 0, 0, 0, "0x00000000 (Family 0 Model 0h Stepping 0)"},
    };
    // The signature prints as eight hex digits, the model as hex with an "h" suffix, and family
    // and stepping as decimal.
    for (const Case& c : cases)
        EXPECT_EQ(c.text, report::cpuIdText(c.signature, c.family, c.model, c.stepping));
}

TEST(ProcessorFormat, TurboRunsOfEqualFusedFrequency) {
    const std::string label = "Cores (Fused/Resolved):";
    struct Case {
        const char* name;
        std::vector<unsigned> fused, resolved;
        std::vector<std::string> lines;
    } cases[] = {
        // clang-format off
        {"28 equal cores: one run",
         std::vector<unsigned>(28, 3600),
         std::vector<unsigned>(28, 3600),
         {"    1 - 28 " + label + "   3600 / 3600 (MHz)\n"}},
        {"runs restart when the value changes back",
         {4000, 4000, 3800, 3800, 3800, 4000},
         {3900, 3700, 3600, 3500, 3400, 3300},
         {"    1 -  2 " + label + "   4000 / 3900 (MHz)\n", "    3 -  5 " + label + "   3800 / 3600 (MHz)\n",
          "    6 -  6 " + label + "   4000 / 3300 (MHz)\n"}},
        {"one core", {3100}, {3000}, {"    1 -  1 " + label + "   3100 / 3000 (MHz)\n"}},
        {"no cores", {}, {}, {}},
        {"three-digit core numbers widen the label",
         std::vector<unsigned>(100, 2000),
         std::vector<unsigned>(100, 1900),
         {"    1 - 100 " + label + "  2000 / 1900 (MHz)\n"}},
        // clang-format on
    };
    // A run is a stretch of consecutive cores with equal fused values, numbered from 1. The
    // resolved value shown is the run's first core: in case two, cores 3 to 5 show 3600, which is
    // core 3's value.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.lines, report::turboRunLines(c.fused, c.resolved));
    }
    // A 34-character prefix followed by three blanks puts a four-digit frequency in column 38. The
    // 35-character prefix for three-digit core numbers gets two blanks, so the frequency stays in
    // the same column.
    EXPECT_EQ(34u, std::string("    1 - 28 " + label).size());
}

TEST(ProcessorFormat, TurboBinRows) {
    const std::string indent(22, ' ');
    struct Case {
        const char* name;
        std::vector<double> ratios;
        std::string text;
    } cases[] = {
        // clang-format off
        {"one bin", {25}, "01C:25X\n"},
        {"eight bins fill one row",
         {31, 30, 29, 28, 27, 26, 25, 24},
         "01C:31X, 02C:30X, 03C:29X, 04C:28X, 05C:27X, 06C:26X, 07C:25X, 08C:24X\n"},
        {"ten bins continue on an indented row",
         {31, 30, 29, 28, 27, 26, 25, 24, 23, 22},
         "01C:31X, 02C:30X, 03C:29X, 04C:28X, 05C:27X, 06C:26X, 07C:25X, 08C:24X\n" + indent +
             "09C:23X, 10C:22X\n"},
        {"seventeen bins take three rows", std::vector<double>(17, 20),
         "01C:20X, 02C:20X, 03C:20X, 04C:20X, 05C:20X, 06C:20X, 07C:20X, 08C:20X\n" + indent +
             "09C:20X, 10C:20X, 11C:20X, 12C:20X, 13C:20X, 14C:20X, 15C:20X, 16C:20X\n" + indent +
             "17C:20X\n"},
        {"no cores, no listing", {}, ""},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Eight bins make a row. Later rows start with 22 blanks, ", " separates bins within a
        // row, and bin numbers use two digits.
        EXPECT_EQ(c.text, joined(report::turboBinPieces(c.ratios)));
    }
    // Handed on piece by piece: a bin, a separator, a line end or an indentation each.
    EXPECT_EQ((std::vector<std::string>{"01C:31X", ", ", "02C:30X", "\n"}), report::turboBinPieces({31, 30}));
}

TEST(ProcessorFormat, PowerLimitsAndConfigurableTdp) {
    EXPECT_EQ("Enabled, Clamp ON , Power = 195 W, Time = 1.00 sec",
              report::powerLimitText(1, 1, 195, 1, "sec"));
    // "ON " has a trailing blank so that it is as wide as "OFF". Power prints with no decimals
    // (234.4 gives 234), and time prints with two decimals followed by the given unit.
    EXPECT_EQ("Disabled, Clamp OFF, Power = 234 W, Time = 9.77 ms",
              report::powerLimitText(0, 0, 234.4, 9.765625, "ms"));
    // Only 1 counts as on: other values of the fields are "off".
    EXPECT_EQ("Disabled, Clamp OFF, Power = 0 W, Time = 0.00 sec", report::powerLimitText(2, 3, 0, 0, "sec"));
    EXPECT_EQ("165.8 W (82.9 W - 198.9 W), 1800 MHz",
              report::configTdpLevelText(165.75, 82.875, 198.875, 1800));

    struct Current {
        uint32_t level;
        bool locked;
        const char* text;
    } currents[] = {
        {0, true, "Nominal [Locked]"},
        {0, false, "Nominal [Unlocked]"},
        {1, true, "NominalLevel 1"},
        {2, false, "NominalLevel 2"},
    };
    // Level 0 prints "Nominal" plus the lock state in brackets. Any other level prints
    // "NominalLevel" and its number, and the lock flag does not appear.
    for (const Current& c : currents) EXPECT_EQ(c.text, report::currentConfigTdpText(c.level, c.locked));
}

TEST(ProcessorFormat, CapabilityRegistersAsManyAsGiven) {
    for (size_t count : {8u, 11u}) {
        SCOPED_TRACE(count);
        std::vector<uint32_t> capids(count);
        // The largest value built is 10 × 0x11111111, which is 0xAAAAAAAA and still fits in 32
        // bits.
        for (size_t k = 0; k < count; ++k) capids[k] = uint32_t(k * 0x11111111u);
        std::vector<std::string> lines = report::capidLines(capids);
        // There is one line per register given, whatever the count, labelled CAPID0 to CAPID(n-1)
        // with eight-digit hex values.
        ASSERT_EQ(count, lines.size());
        EXPECT_EQ(valueLine("CAPID0:", "0x00000000"), lines.front());
        EXPECT_EQ(valueLine("CAPID" + std::to_string(count - 1) + ":",
                            report::hex8(uint32_t((count - 1) * 0x11111111u))),
                  lines.back());
    }
}

}  // namespace
