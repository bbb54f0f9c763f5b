#pragma once
// Output of a forked workload process. Another thread of the parent may have held a lock of
// standard output (or of a stream over it) at the moment of the fork, and in the child no
// thread is left to release it: a child formats its lines into its own buffer and writes
// them to standard output with one write call, never through stdio or std::cout.
#include <string>

// Writes text to standard output as it stands (the whole text, retried only where the
// system wrote less).
void childWrite(const char* text, size_t length);
void childWrite(const std::string& text);
// printf-style, formatted into a buffer of the caller's stack (longer lines are cut).
void childPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
