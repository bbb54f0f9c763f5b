#pragma once
// The keys of a profile file, in one table: how each reads its words into a profile, and
// every number it holds with the physical range that number must lie in. A value a file
// writes and a built-in profile's own are checked by the same ranges. Limits between keys (a
// minimum at most its maximum, a DIMM inside the controllers the server has) are a second
// table, checked once a whole profile is known.
#include <map>
#include <string>
#include <vector>

#include "sim/sim_profile.h"

struct SimProfileLine {
    std::string rest;                // the value text as written
    std::vector<std::string> words;  // the value split at white space
};

// Reads one line of `key` into the profile and checks what the key then holds. `first`: the
// key's first line in this file, which replaces an inherited list. False with the reason
// ("unknown key 'colour'", "bad value for 'tdp': nan is outside 1 to 4000 W").
bool simApplyProfileKey(const std::string& key, const SimProfileLine& line, bool first, SimProfile* profile,
                        std::string* error);

// Whether every number of the profile lies in its key's range and every limit between keys
// holds; otherwise names the first key that does not, with the line that set it last when
// `lines` (key to line number) knows it, else after `unset`.
bool simCheckProfile(const SimProfile& profile, std::string* error,
                     const std::map<std::string, unsigned>& lines = {}, const std::string& unset = "");
