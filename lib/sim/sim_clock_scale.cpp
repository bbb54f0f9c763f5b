/*
 * Turns the text into a scale. Null or empty text gives 1. Any other text must be wholly consumed
 * by strtod, contain only digits, point, exponent and sign characters, and be finite, above 0 and
 * at most 1. Otherwise error gets a message and scale is left unchanged.
 */
#include "sim/sim_clock_scale.h"

#include <cmath>
#include <cstdlib>

bool simParseClockScale(const char* text, double* scale, std::string* error) {
    if (!text || !*text) {
        *scale = 1.0;
        return true;
    }
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // strtod also takes "inf", "nan" and hexadecimal forms; only plain decimals are meant.
    const bool decimal = std::string(text).find_first_not_of("0123456789.eE+-") == std::string::npos;
    if (!decimal || *end != '\0' || end == text || !std::isfinite(value) || !(value > 0) || value > 1) {
        *error = std::string("ZOR_SIM_TIME_SCALE: '") + text + "' is not a number above 0 and at most 1";
        return false;
    }
    *scale = value;
    return true;
}
