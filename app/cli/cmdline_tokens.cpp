/*
 * Splits argv into ordered key/value pairs, skipping argv[0], and answers has() and value() by a
 * linear search on the exact key. Each pair keeps the place of the key's first appearance.
 */
#include "cmdline_tokens.h"

#include <algorithm>

CmdLineTokens::CmdLineTokens(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string key = argv[i];
        std::string val;
        // An empty next token is a value too (refused later like a missing one).
        if (i + 1 < argc && argv[i + 1][0] != '-') val = argv[++i];
        // A repeated key keeps its first slot but takes the later value: "-t 10 -q -t 20" gives
        // (-t, 20), (-q, "").
        auto it =
            std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e.first == key; });
        if (it != m_entries.end())
            it->second = val;
        else
            m_entries.emplace_back(key, val);
    }
}

bool CmdLineTokens::has(const std::string& key) const {
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e.first == key; });
}

const std::string& CmdLineTokens::value(const std::string& key) const {
    // value() returns a reference even for an absent key, so that case needs an object that
    // outlives every caller; a static gives that.
    static const std::string none;
    for (const auto& e : m_entries)
        if (e.first == key) return e.second;
    return none;
}
