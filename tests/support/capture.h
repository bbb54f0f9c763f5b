#pragma once
// Helpers for checking what the code under test printed.
#include <gtest/gtest.h>

#include <cstdio>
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
