#pragma once
// The simulated server's scale for a run's pauses and sleeps, as ZOR_SIM_TIME_SCALE gives
// it: a decimal number above 0 and at most 1 (0.1: a second of the run passes in a tenth of
// one). Faster only: a slower clock would stretch the stop of a run beyond what the program
// promises, and a clock of 0 would make every wait a busy loop.
#include <string>

// Unset (null) or empty text means real time (1). False, with the reason, for any other text
// that is not such a number.
bool simParseClockScale(const char* text, double* scale, std::string* error);
