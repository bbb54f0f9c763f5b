#pragma once
// Profiles as text files, so a test can describe a server of its own:
//
//   # comment
//   base = cvt                 optional, first: start from a built-in profile
//   name = my-server
//   signature = 0x50654
//   packages = 2
//   cores = 4                  or "auto": follow the machine's processor count
//   threads = 2
//   cache = 3 3 11 64 2048 package      level type ways line-size sets [package]
//   dimm = 0 1 0 16 36.5 persistent     controller channel slot GiB temperature [persistent]
//   dimm = none                         no DIMM at all
//   engineering_sample = yes            a pre-production part
//   per_core_voltage = no               the mailbox offers package-wide voltage offsets only
//   capid = 0x39 0 0                    CAPID0, CAPID1, ...
//   thermal_time_constant = 0           temperatures follow the load at once
//
// A profile file is a regular file of at most 1 MiB; anything else (a FIFO, a device, a
// directory) is refused at once, by its name. Numbers are decimal (leading zeros too) or hex
// after 0x. A file without `base` sets every key a blank profile leaves out of range.
//
// Every key names one field (see the table in sim_profile_keys.cpp). A list key met for the
// first time in a file replaces the inherited list; repeated lines add to it. Every number has
// its physical range (no NaN, no infinity, no 0 threads, a ratio within its byte, ...), and
// limits come in order (a minimum at most its maximum, a DIMM inside the controllers there
// are): a value that cannot be honoured is refused with a message naming the key and value.
#include <string>

#include "sim/sim_profile.h"

bool simParseProfileText(const std::string& text, unsigned machineCpus, SimProfile* out, std::string* error);
bool simLoadProfileFile(const std::string& path, unsigned machineCpus, SimProfile* out, std::string* error);
