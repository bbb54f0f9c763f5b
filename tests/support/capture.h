#pragma once
// Helpers for checking what the code under test printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

inline testing::AssertionResult Contains(const std::string& text, const std::string& part) {
    if (text.find(part) != std::string::npos) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "\"" << part << "\" not in \"" << text << "\"";
}

// Standard output is buffered: flush before taking what was captured.
inline std::string capturedStdout() {
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// What a capture of standard output holds so far, the capture going on: it is a file, which
// processes forked during the capture write to as well.
inline std::string stdoutSoFar() {
    fflush(stdout);
    std::ifstream in("/proc/self/fd/1");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
