/*
 * Writes a forked child's output straight to standard output: childPrintf formats into a stack
 * buffer, and childWrite loops until every byte is written.
 */
#include "child_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

void childWrite(const char* text, size_t length) {
    while (length > 0) {
        ssize_t n = write(STDOUT_FILENO, text, length);
        // A write interrupted by a signal is retried; any other error, or a zero-byte write, drops
        // the rest.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= size_t(n);
    }
}

void childWrite(const std::string& text) { childWrite(text.data(), text.size()); }

void childPrintf(const char* format, ...) {
    // A string formatter: it takes no lock of any stream.
    char line[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) return;
    // vsnprintf returns the untruncated length, so it is clamped to the 511 bytes actually held
    // before the terminator.
    childWrite(line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
}
