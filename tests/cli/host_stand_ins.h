#pragma once
// Stand-ins for the host-fact commands of a run (planted first on its path): what they start,
// and when, written to files of the test's folder for the test to look at.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "fixture_root.h"
#include "program_run.h"
#include "shell_ids.h"

// Stand-in lines that start a child sleeping `seconds` in a session of its own, out of reach of
// the kill of the command's group, and go on once it has added its id to $PIDS.
inline std::string sessionChild(int seconds) {
    return "setsid sh -c '" + kRecordOwnId + "; : > \"$PIDS.session\"; exec sleep " +
           std::to_string(seconds) +
           "' &\nuntil [ -e \"$PIDS.session\" ]; do sleep 0.01; done\nrm \"$PIDS.session\"\n";
}

// The first lines of a stand-in: its ids go to "pids".
inline std::string standInStart(const FixtureRoot& dir) {
    return "#!/bin/sh\nexport PIDS=" + dir / "pids" + "\n";
}

// A host-fact command that stands in for the real one and takes five seconds on every call
// from call `slowFrom` on (the calls before it answer at once, so that a stop can come during
// a later one). Each call writes the ids of its processes to "pids" and, last, a line to
// "calls"; the hostile one ignores the polite signals and leaves a child sleeping in its group
// and one in a session of its own.
inline void slowHostCommand(const FixtureRoot& dir, const std::string& name, int slowFrom, bool hostile) {
    std::ofstream script(dir / name);
    script << standInStart(dir) << kRecordOwnId << "\n";
    if (hostile)
        script << "trap '' TERM INT HUP QUIT\n" << recordedJob("sleep 30") << "\n" << sessionChild(30);
    script << "echo call >> " << dir / "calls"
           << "\n"
           << "[ $(wc -l < " << dir / "calls"
           << ") -ge " << slowFrom << " ] && sleep 5\n"
           << "echo stand-in answer\n";
    script.close();
    ::chmod((dir / name).c_str(), 0755);
}

// A host-fact command that prints a line, then never ends (a firmware table that never answers):
// it writes a line to "calls" and the ids of its three processes to "pids" (one of them in a
// session of its own).
inline void hangingHostCommand(const FixtureRoot& dir, const std::string& name) {
    std::ofstream script(dir / name);
    script << standInStart(dir) << "echo call >> " << dir / "calls"
           << "\necho stand-in answer\n"
           << sessionChild(1000) << recordedJob("sleep 1000") << "\n"
           << kRecordOwnId << "\nwait\n";
    script.close();
    ::chmod((dir / name).c_str(), 0755);
}

// A run's environment with the stand-in host commands of `dir` first on the path and the
// simulated server's state in it.
inline Env withStandIns(const FixtureRoot& dir) {
    const char* path = ::getenv("PATH");
    return {{"ZOR_SIM_STATE", dir / "state"}, {"PATH", dir.path() + ":" + (path ? path : "/usr/bin:/bin")}};
}

inline size_t linesIn(const std::string& file) {
    std::ifstream in(file);
    size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
}
