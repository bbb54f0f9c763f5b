/*
 * Drives the option parser through parseArgs, which prepends the program name, captures standard
 * output and, for an accepted line without -s, also opens the logs. Refused lines come from a
 * shared case list and are checked only by return code and output. Accepted lines must give rc 0,
 * exactly the expected output and, where a callback is given, the expected field values. The last
 * test ties the option table to the usage text delivered with the program.
 */
#include <functional>

#include "option_cases.h"
#include "option_table.h"
#include "parse_helper.h"

namespace {

// Each refused case carries its own expected return code and output, and SCOPED_TRACE puts the
// case name on any failure inside the loop.
TEST(OptionParser, RefusedCommandLines) {
    for (const auto& c : refusedCases()) {
        SCOPED_TRACE(c.name);
        // A nonzero rc here may come from the parse itself or, for a line the parser accepted,
        // from the startLogs call inside parseArgs.
        ParseRun run = parseArgs(c.args);
        EXPECT_EQ(run.rc, c.rc);
        // Only standard output is captured and compared here, not standard error.
        EXPECT_EQ(run.out, c.out);
    }
}

// One accepted command line: args leave out the program name, out is the whole expected standard
// output, and check inspects the parsed settings object.
struct AcceptedCase {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    // May be empty: the debug echo cases pass nullptr because their echoed text already shows
    // every parsed value.
    std::function<void(const ZORCli&)> check;
};

// The expected outputs follow these rules. A plain run prints a blank line, the echoed command and
// another blank line, and -q drops that block, so stray_word_after_flag_ignored prints nothing and
// the stray 5 is not refused. With -debug, name=value lines come first in a fixed order, with
// masks in hex with 0x and filterMask in hex without it. A hex mask wider than 64 bits, such as
// 1ffffffffffffffff, reads as all ones. Finally, -s ends the parse: with -ct 9 -s -q, neither the
// -ct before it nor the -q after it is kept.
TEST(OptionParser, AcceptedCommandLines) {
    const std::vector<AcceptedCase> cases = {
        // clang-format off
        {"no_options", {}, "\nCommand: zor\n\n", [](const ZORCli& z) { EXPECT_FALSE(z.generatorWanted); }},
        {"cp_after_ct", {"-ct", "3", "-cp", "90"}, "\nCommand: zor -ct 3 -cp 90\n\n",
         [](const ZORCli& z) { EXPECT_EQ(z.ct, 3u); EXPECT_EQ(z.cp, 90u); EXPECT_TRUE(z.generatorWanted); }},
        {"cp_before_ct", {"-cp", "90", "-ct", "3"}, "\nCommand: zor -cp 90 -ct 3\n\n",
         [](const ZORCli& z) { EXPECT_EQ(z.ct, 3u); EXPECT_EQ(z.cp, 90u); }},
        {"cp_with_avx2_test", {"-ct", "4", "-cp", "50"}, "\nCommand: zor -ct 4 -cp 50\n\n",
         [](const ZORCli& z) { EXPECT_EQ(z.ct, 4u); EXPECT_EQ(z.cp, 50u); }},
        {"cp_with_avx512_test", {"-ct", "5", "-cp", "100"}, "\nCommand: zor -ct 5 -cp 100\n\n",
         [](const ZORCli& z) { EXPECT_EQ(z.ct, 5u); EXPECT_EQ(z.cp, 100u); }},
        {"cp_without_processor_test", {"-ct", "0", "-cp", "80"}, "\nCommand: zor -ct 0 -cp 80\n\n",
         [](const ZORCli& z) { EXPECT_EQ(z.cp, 80u); EXPECT_FALSE(z.generatorWanted); }},
        {"ct_zero_starts_nothing", {"-ct", "0", "-mt", "0", "-ft", "0"}, "\nCommand: zor -ct 0 -mt 0 -ft 0\n\n",
         [](const ZORCli& z) { EXPECT_FALSE(z.generatorWanted); }},
        {"memory_test_starts_generator", {"-mt", "3", "-mp", "50"}, "\nCommand: zor -mt 3 -mp 50\n\n",
         [](const ZORCli& z) { EXPECT_EQ(z.mt, 3u); EXPECT_EQ(z.mp, 50u); EXPECT_TRUE(z.generatorWanted); }},
        {"fpga_test_and_level", {"-ft", "1", "-fp", "60"}, "\nCommand: zor -ft 1 -fp 60\n\n",
         [](const ZORCli& z) { EXPECT_EQ(z.ft, 1u); EXPECT_EQ(z.fp, 60u); EXPECT_TRUE(z.generatorWanted); }},
        {"run_time_zero", {"-t", "0"}, "\nCommand: zor -t 0\n\n", [](const ZORCli& z) { EXPECT_EQ(z.runTime, 0u); }},
        {"run_time_limit", {"-t", "1000000"}, "\nCommand: zor -t 1000000\n\n",
         [](const ZORCli& z) { EXPECT_EQ(z.runTime, 1000000u); }},
        {"later_value_wins", {"-t", "10", "-t", "20"}, "\nCommand: zor -t 10 -t 20\n\n",
         [](const ZORCli& z) { EXPECT_EQ(z.runTime, 20u); }},
        {"mask_with_prefix", {"-cpu", "0x3"}, "\nCommand: zor -cpu 0x3\n\n",
         [](const ZORCli& z) { EXPECT_EQ(z.cpuMask, 3u); }},
        {"mask_without_prefix", {"-cpu", "3"}, "\nCommand: zor -cpu 3\n\n",
         [](const ZORCli& z) { EXPECT_EQ(z.cpuMask, 3u); }},
        {"mask_upper_case_prefix", {"-cpu", "0XaB"}, "\nCommand: zor -cpu 0XaB\n\n",
         [](const ZORCli& z) { EXPECT_EQ(z.cpuMask, 0xabu); }},
        {"leading_blanks_before_number", {"-t", " \t10", "-moncpu", " 0x5"}, "\nCommand: zor -t  \t10 -moncpu  0x5\n\n",
         [](const ZORCli& z) { EXPECT_EQ(z.runTime, 10u); EXPECT_EQ(z.monCPUMask, 5u); }},
        {"mask_beyond_field_reads_as_all_bits", {"-moncore", "1ffffffffffffffff"},
         "\nCommand: zor -moncore 1ffffffffffffffff\n\n", [](const ZORCli& z) { EXPECT_EQ(z.monCoreMask, ~0ULL); }},
        {"mask_of_64_bits", {"-cpucore", "ffffffffffff0000"}, "\nCommand: zor -cpucore ffffffffffff0000\n\n",
         [](const ZORCli& z) { EXPECT_EQ(z.cpuCoreMask, 0xffffffffffff0000ULL); }},
        {"stray_word_after_flag_ignored", {"-q", "5"}, "", [](const ZORCli& z) { EXPECT_TRUE(z.quietMode); }},
        {"turbo_and_uncore", {"-b", "0", "-u", "127"}, "\nCommand: zor -b 0 -u 127\n\n",
         [](const ZORCli& z) {
             // Giving -b 0 still sets coreTurboOption, so the option flags rather than the values
             // tell whether -b or -u was given.
             EXPECT_TRUE(z.coreTurboOption);
             EXPECT_EQ(z.coreTurboVal, 0);
             EXPECT_TRUE(z.uncoreRatioOption);
             EXPECT_EQ(z.uncoreRatioVal, 127);
         }},
        {"peak_times_at_limits", {"-s1", "60000", "-s2", "300000", "-s0", "0"},
         "\nCommand: zor -s1 60000 -s2 300000 -s0 0\n\n",
         [](const ZORCli& z) { EXPECT_EQ(z.s1, 60000); EXPECT_EQ(z.s2, 300000); EXPECT_EQ(z.s0, 0); }},
        {"text_takes_whole_argument", {"-logdir", " /tmp/a b "}, "\nCommand: zor -logdir  /tmp/a b \n\n",
         [](const ZORCli& z) { EXPECT_EQ(z.logDir, " /tmp/a b "); }},
        {"logname_of_every_allowed_kind", {"-logname", "Run-1_b.2"}, "\nCommand: zor -logname Run-1_b.2\n\n",
         [](const ZORCli& z) { EXPECT_EQ(z.logName, "Run-1_b.2"); }},
        {"logname_dot_inside", {"-logname", "a..b"}, "\nCommand: zor -logname a..b\n\n",
         [](const ZORCli& z) { EXPECT_EQ(z.logName, "a..b"); }},
        {"interval_zero_is_back_to_back", {"-i", "0"}, "\nCommand: zor -i 0\n\n",
         [](const ZORCli& z) { EXPECT_EQ(z.interval, 0u); }},
        {"interval_largest", {"-i", "18446744073709551615"}, "\nCommand: zor -i 18446744073709551615\n\n",
         [](const ZORCli& z) { EXPECT_EQ(z.interval, ~0ULL); }},
        {"system_info_ends_parse", {"-ct", "9", "-s", "-q"}, "",
         [](const ZORCli& z) { EXPECT_TRUE(z.systemInfoOnly); EXPECT_EQ(z.ct, 0u); EXPECT_FALSE(z.quietMode); }},
        {"system_info_wins_over_unknown", {"-s", "-foo"}, "",
         [](const ZORCli& z) { EXPECT_TRUE(z.systemInfoOnly); }},
        {"system_info_after_debug", {"-s", "-debug"}, "debugMode=1\n",
         [](const ZORCli& z) { EXPECT_TRUE(z.systemInfoOnly); }},
        {"quiet_hides_command_not_echo", {"-l", "2", "-q", "-debug"}, "debugMode=1\nlongLevel=2\nquietMode=1\n",
         [](const ZORCli& z) { EXPECT_EQ(z.longLevel, 2u); }},
        // clang-format on
        // Echoed in the fixed order, whatever the typed order.
        // clang-format off
        {"debug_echo_order_and_forms",
         {"-nh", "-logdir", "/tmp/x", "-u", "12", "-b", "1", "-i", "500", "-filter", "2F", "-avx", "3",
          "-cpu", "0xAB", "-ct", "5", "-mon", "-debug", "-fp", "80"},
         "debugMode=1\nzormon=1\ncpuMask=0xab\navx=0x3\nct=5\nfp=80\nfilterMask=2f\ninterval=500\n"
         "coreTurboOption=1\ncoreTurboVal=1\nuncoreRatioOption=1\nuncoreRatioVal=12\nlogDir=/tmp/x\nnoHeading=1\n"
         "\nCommand: zor -nh -logdir /tmp/x -u 12 -b 1 -i 500 -filter 2F -avx 3 -cpu 0xAB -ct 5 -mon -debug -fp 80\n\n",
         nullptr},
        {"debug_echo_of_every_flag",
         {"-debug", "-allcore", "-noclear", "-ts", "-quib", "-norestore", "-csv", "-wf", "-nd", "-scr", "-naw"},
         "debugMode=1\nallcore=1\nnoClear=1\ntimestamp=1\nuseQUIB=1\nnorestore=1\ncsvEnabled=1\nwideFormat=1\n"
         "noDash=1\nscreenMode=1\nnoAutoWrap=1\n"
         "\nCommand: zor -debug -allcore -noclear -ts -quib -norestore -csv -wf -nd -scr -naw\n\n",
         nullptr},
        {"debug_echo_of_every_mask",
         {"-debug", "-moncpu", "1", "-moncore", "2", "-monmem", "3", "-monfpga", "4", "-cputhr", "5", "-mem", "6",
          "-memcore", "7", "-memthr", "8", "-fpga", "9", "-mt", "1", "-mp", "70", "-s1", "1", "-s2", "2", "-s0",
          "3", "-l", "1", "-t", "4", "-logname", "r"},
         "debugMode=1\nmonCPUMask=0x1\nmonCoreMask=0x2\nmonMEMMask=0x3\nmonFPGAMask=0x4\ncpuThreadMask=0x5\n"
         "memMask=0x6\nmemCoreMask=0x7\nmemThreadMask=0x8\nfpgaMask=0x9\nmt=1\nmp=70\ns1=1\ns2=2\ns0=3\n"
         "longLevel=1\nrunTime=4\nlogName=r\n"
         "\nCommand: zor -debug -moncpu 1 -moncore 2 -monmem 3 -monfpga 4 -cputhr 5 -mem 6 -memcore 7 -memthr 8 "
         "-fpga 9 -mt 1 -mp 70 -s1 1 -s2 2 -s0 3 -l 1 -t 4 -logname r\n\n",
         nullptr},
        {"debug_echo_of_zeros_and_largest_values",
         {"-debug", "-cpu", "0", "-cpucore", "ffffffffffff0000", "-moncore", "1ffffffffffffffff", "-avx", "0", "-ct",
          "0", "-s2", "300000", "-filter", "0", "-i", "18446744073709551615", "-t", "1000000", "-b", "0", "-u", "127"},
         "debugMode=1\nmonCoreMask=0xffffffffffffffff\ncpuMask=0x0\ncpuCoreMask=0xffffffffffff0000\navx=0x0\nct=0\n"
         "s2=300000\nfilterMask=0\ninterval=18446744073709551615\nrunTime=1000000\ncoreTurboOption=1\n"
         "coreTurboVal=0\nuncoreRatioOption=1\nuncoreRatioVal=127\n"
         "\nCommand: zor -debug -cpu 0 -cpucore ffffffffffff0000 -moncore 1ffffffffffffffff -avx 0 -ct 0 -s2 300000 "
         "-filter 0 -i 18446744073709551615 -t 1000000 -b 0 -u 127\n\n",
         nullptr},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParseRun run = parseArgs(c.args);
        // Every case expects rc 0, which also needs startLogs to succeed for each case without -s.
        EXPECT_EQ(run.rc, 0);
        EXPECT_EQ(run.out, c.out);
        // The check runs only when one was given, since calling an empty std::function throws.
        if (c.check) c.check(*run.cli);
    }
}

// Every option the table knows is described in the usage text delivered with the program.
TEST(OptionParser, UsageTextNamesEveryOption) {
    // The file is read from the directory named by ZOR_SOURCE_DIR, not from the working directory,
    // and a missing file stops the test at the next line.
    std::ifstream in(std::string(ZOR_SOURCE_DIR) + "/zor_usage.txt");
    ASSERT_TRUE(in.is_open());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each row of optionTable() must be found, and a missing one names its key in the failure.
    for (const auto& row : optionTable()) {
        std::string key = row.key;
        // A key counts only when two blanks precede it and a blank or line end follows it, so a
        // key that begins another one is not found inside it: "  -c" would not match "  -ct 3",
        // because a t follows it.
        bool found = text.find("  " + key + " ") != std::string::npos ||
                     text.find("  " + key + "\n") != std::string::npos;
        EXPECT_TRUE(found) << key;
    }
}

}  // namespace
