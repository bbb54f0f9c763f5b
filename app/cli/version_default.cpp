// The version text for code linked without a program's version.cpp (tests, benchmarks).
// Weak, so the program's own definition takes its place.
#include "version.h"

__attribute__((weak)) const char* zorVersionText() { return "2.5.5"; }
