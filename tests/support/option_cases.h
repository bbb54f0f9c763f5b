/*
 * Lists command lines the option parser must refuse, each paired with the one result and the whole
 * output the cases expect. The cases pin the parser's rules. It stops at the first failure and
 * reports it with the value exactly as typed, leading blanks and zeros kept. The options -l, -t
 * and -b add an "Expect" line giving their range. A token that starts with '-' is always taken as
 * an option, never as a value. With -debug it echoes what it accepted before the error, so -debug
 * -ct 5 -mt 7 prints debugMode=1, then ct=5, then Invalid -mt 7.
 */
#pragma once
// Command lines and what the parser answers: its result and its exact standard output.
// Shared by the unit tests and the black-box runs of the program (which add the exit
// status 1 for a result of -1, and print the banner after a successful parse).
#include <string>
#include <vector>

// One case, built by aggregate initialization in the order name, args, rc, out.
struct ParserCase {
    // The case's label, written as an identifier in lowercase letters and underscores.
    const char* name;
    // A negative number is given with a leading blank, as " -5": a bare "-5" is read as an option
    // and answered with "Invalid option: -5" (the negative_number_is_a_key case), while " -5"
    // reaches the value check and is echoed with its blank.
    std::vector<std::string> args;  // without the program path
    // The parser's return value; every case in refusedCases() expects -1, including the version
    // request, which prints its text and still ends the parse.
    int rc;
    // Everything the parse prints to standard output, each line ending in a newline; a case with
    // more than one line gives them in the order printed.
    std::string out;
};

// Built once, on the first call, as a function-local static; C++11 makes that initialization
// happen only once even when several threads call it at the same time.
inline const std::vector<ParserCase>& refusedCases() {
    // Order matters in some pairs. With -ct 1 -cp 85 the level 85 is refused before the test type
    // is looked at, so the answer is "Invalid -cp 85" and not the TDP refusal. With -cp 80 -ct 1
    // the TDP refusal still comes, though -cp is typed first. The turn-off for -cp is shared by
    // tests 1, 2, 6, 7 and 8. Values too large for their field, such as -ct 99999999999, are named
    // as typed, not as a wrapped number.
    static const std::vector<ParserCase> cases = {
        // clang-format off
        {"cp_refused_for_tdp", {"-ct", "1", "-cp", "80"}, -1, "-cp option is not available for TDP/nTDP tests.\n"},
        {"cp_refused_for_tdp_any_order", {"-cp", "80", "-ct", "1"}, -1, "-cp option is not available for TDP/nTDP tests.\n"},
        {"cp_level_checked_first", {"-ct", "1", "-cp", "85"}, -1, "Invalid -cp 85\n"},
        {"cp_refused_for_ntdp", {"-ct", "2", "-cp", "70"}, -1, "-cp option is not available for TDP/nTDP tests.\n"},
        {"cp_refused_for_pmax", {"-ct", "6", "-cp", "100"}, -1, "-cp option is not available for TDP/nTDP tests.\n"},
        {"cp_refused_for_pmax_app", {"-ct", "7", "-cp", "60"}, -1, "-cp option is not available for TDP/nTDP tests.\n"},
        {"cp_refused_for_turbo", {"-ct", "8", "-cp", "50"}, -1, "-cp option is not available for TDP/nTDP tests.\n"},
        {"cp_below_levels", {"-cp", "40"}, -1, "Invalid -cp 40\n"},
        {"cp_above_levels", {"-cp", "110"}, -1, "Invalid -cp 110\n"},
        {"ct_above_range", {"-ct", "9"}, -1, "Invalid -ct 9\n"},
        {"ct_too_large_named_as_typed", {"-ct", "99999999999"}, -1, "Invalid -ct 99999999999\n"},
        {"t_too_large_named_as_typed", {"-t", "99999999999999999999"}, -1, "Invalid -t 99999999999999999999\nExpect a value between 1 and 1000000.\n"},
        {"cp_too_large_named_as_typed", {"-cp", "4294967296"}, -1, "Invalid -cp 4294967296\n"},
        {"b_below_field_named_as_typed", {"-b", " -99999999999"}, -1, "Invalid -b  -99999999999\nExpect a value of 0 or 1.\n"},
        {"ct_named_with_its_zeros", {"-ct", "009"}, -1, "Invalid -ct 009\n"},
        {"mt_above_range", {"-mt", "4"}, -1, "Invalid -mt 4\n"},
        {"mp_not_a_level", {"-mp", "55"}, -1, "Invalid -mp 55\n"},
        {"ft_above_range", {"-ft", "2"}, -1, "Invalid -ft 2\n"},
        {"fp_not_a_level", {"-fp", "75"}, -1, "Invalid -fp 75\n"},
        {"s1_above_range", {"-s1", "60001"}, -1, "Invalid -s1 60001\n"},
        {"s2_above_range", {"-s2", "300001"}, -1, "Invalid -s2 300001\n"},
        {"s0_above_range", {"-s0", "60001"}, -1, "Invalid -s0 60001\n"},
        {"s1_negative", {"-s1", " -5"}, -1, "Invalid -s1  -5\n"},
        {"s2_negative", {"-s2", " -1"}, -1, "Invalid -s2  -1\n"},
        {"s0_negative", {"-s0", " -2000"}, -1, "Invalid -s0  -2000\n"},
        {"l_above_range", {"-l", "3"}, -1, "Invalid -l 3\nExpect a value between 0 and 2.\n"},
        {"t_above_range", {"-t", "1000001"}, -1, "Invalid -t 1000001\nExpect a value between 1 and 1000000.\n"},
        {"b_above_range", {"-b", "2"}, -1, "Invalid -b 2\nExpect a value of 0 or 1.\n"},
        {"b_negative", {"-b", " -1"}, -1, "Invalid -b  -1\nExpect a value of 0 or 1.\n"},
        {"u_above_ratio_field", {"-u", "128"}, -1, "Invalid -u 128\n"},
        {"u_negative", {"-u", " -1"}, -1, "Invalid -u  -1\n"},
        {"avx_above_range", {"-avx", "4"}, -1, "-avx : Invalid avx level specified.\n"},
        {"avx_negative", {"-avx", " -1"}, -1, "-avx : Invalid avx level specified.\n"},
        {"value_missing_at_end", {"-l"}, -1, "-l requires an argument.\n"},
        {"option_is_never_a_value", {"-l", "-q"}, -1, "-l requires an argument.\n"},
        {"empty_token_is_a_missing_value", {"-ct", ""}, -1, "-ct requires an argument.\n"},
        {"text_value_missing", {"-logdir"}, -1, "-logdir requires an argument.\n"},
        {"negative_number_is_a_key", {"-s1", "-5"}, -1, "Invalid option: -5\n"},
        {"unknown_option", {"-foo"}, -1, "Invalid option: -foo\n"},
        {"stray_word_in_key_place", {"-q", "5", "bar"}, -1, "Invalid option: bar\n"},
        {"first_unknown_in_typed_order", {"-zz", "-ct", "3", "-aa", "-mm"}, -1, "Invalid option: -zz\n"},
        {"unknown_found_before_debug_echo", {"-debug", "-ct", "3", "-foo"}, -1, "Invalid option: -foo\n"},
        {"unknown_found_before_version", {"-v", "-foo"}, -1, "Invalid option: -foo\n"},
        {"error_not_quieted", {"-q", "-ct", "9"}, -1, "Invalid -ct 9\n"},
        {"debug_echo_stops_at_error", {"-debug", "-ct", "5", "-mt", "7"}, -1, "debugMode=1\nct=5\nInvalid -mt 7\n"},
        {"logname_longer_than_stamp", {"-logname", std::string(80, 'n')}, -1,
         "Invalid -logname " + std::string(80, 'n') + "\n"},
        {"logname_with_directory", {"-logname", "../etc/cron.d/x"}, -1, "Invalid -logname ../etc/cron.d/x\n"},
        {"logname_absolute", {"-logname", "/tmp/x"}, -1, "Invalid -logname /tmp/x\n"},
        {"logname_hidden", {"-logname", ".run"}, -1, "Invalid -logname .run\n"},
        {"logname_dot_dot", {"-logname", ".."}, -1, "Invalid -logname ..\n"},
        {"logname_shell_character", {"-logname", "a;b"}, -1, "Invalid -logname a;b\n"},
        {"logname_non_ascii", {"-logname", "r\xc3\xa9sum\xc3\xa9"}, -1, "Invalid -logname r\xc3\xa9sum\xc3\xa9\n"},
        {"interval_negative", {"-i", " -5"}, -1, "Invalid -i  -5\n"},
        {"interval_not_a_number", {"-i", "abc"}, -1, "Invalid -i abc\n"},
        {"interval_beyond_field", {"-i", "99999999999999999999"}, -1, "Invalid -i 99999999999999999999\n"},
        // A value is one whole number in its base or it is refused: a stray word must not
        // act as 0 or as the number it starts with.
        {"turbo_word", {"-b", "on"}, -1, "Invalid -b on\nExpect a value of 0 or 1.\n"},
        {"uncore_word", {"-u", "fast"}, -1, "Invalid -u fast\n"},
        {"run_time_word", {"-t", "abc"}, -1, "Invalid -t abc\nExpect a value between 1 and 1000000.\n"},
        {"run_time_hex_word", {"-t", "0x10"}, -1, "Invalid -t 0x10\nExpect a value between 1 and 1000000.\n"},
        {"run_time_trailing_letters", {"-t", "1e3"}, -1, "Invalid -t 1e3\nExpect a value between 1 and 1000000.\n"},
        {"run_time_trailing_blank", {"-t", "10 "}, -1, "Invalid -t 10 \nExpect a value between 1 and 1000000.\n"},
        {"run_time_blank_word", {"-t", "  "}, -1, "Invalid -t   \nExpect a value between 1 and 1000000.\n"},
        {"run_time_plus_sign", {"-t", "+5"}, -1, "Invalid -t +5\nExpect a value between 1 and 1000000.\n"},
        {"test_minus_sign", {"-ct", " -1"}, -1, "Invalid -ct  -1\n"},
        {"level_fraction", {"-l", "1.5"}, -1, "Invalid -l 1.5\nExpect a value between 0 and 2.\n"},
        {"power_level_trailing_letters", {"-cp", "90w"}, -1, "Invalid -cp 90w\n"},
        {"peak_time_hex_word", {"-s1", "0x10"}, -1, "Invalid -s1 0x10\n"},
        {"mask_word", {"-cpu", "zz"}, -1, "Invalid -cpu zz\n"},
        {"mask_trailing_letters", {"-cpucore", "3g"}, -1, "Invalid -cpucore 3g\n"},
        {"mask_prefix_alone", {"-filter", "0x"}, -1, "Invalid -filter 0x\n"},
        {"mask_minus_sign", {"-fpga", " -1"}, -1, "Invalid -fpga  -1\n"},
        {"avx_word", {"-avx", "max"}, -1, "Invalid -avx max\n"},
        {"interval_trailing_letters", {"-i", "5abc"}, -1, "Invalid -i 5abc\n"},
        {"logname_of_two_words", {"-logname", "a b"}, -1, "Invalid -logname a b\n"},
        {"logname_leading_blank", {"-logname", " run1"}, -1, "Invalid -logname  run1\n"},
        {"version", {"-v"}, -1, "Varno(R) Zorvane 2.5.5\nRelease Date: 03/05/2021\n\n"},
        {"version_before_quiet_in_order", {"-q", "-v"}, -1, "Varno(R) Zorvane 2.5.5\nRelease Date: 03/05/2021\n\n"},
        {"version_not_echoed_twice_with_debug", {"-v", "-debug"}, -1,
         "debugMode=1\nVarno(R) Zorvane 2.5.5\nRelease Date: 03/05/2021\n\n"},
        // clang-format on
    };
    // The vector is static, so the reference stays valid for the rest of the program, and every
    // caller gets the same object.
    return cases;
}
