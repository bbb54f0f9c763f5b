#pragma once
// The overclocking mailbox of the simulated server (MSR 0x150, one per package). A command
// is run when software writes it with the run bit; the register then reads busy for a
// configurable number of reads and afterwards holds the status and reply. The mailbox's own
// memory (settings, voltage words) lives in the state file beside the register, so a run
// that is killed leaves its voltage offsets behind.
#include <cstdint>

class SimServer;
struct SimProfile;

namespace SimOcMailbox {

enum Status : unsigned { OK = 0, INVALID_COMMAND = 0x01, INVALID_PARAMETER = 0x03, VOLTAGE_REFUSED = 0x1A };

// Voltage writes (command 0x11) that the server's faults refuse (SimFaults::refuseVoltage,
// "oc-voltage:" in ZOR_SIM_FAULTS) answer VOLTAGE_REFUSED and change nothing. The package
// form counts as core 0, whose first thread is the package's.

// Reads that still see the busy bit after each command (default 1). The fault behaviour
// "mailbox-busy" keeps it busy for good.
void setBusyReads(SimServer& server, unsigned pkg, unsigned reads);
// A status every command answers with instead of running (0: run commands normally).
void setForcedStatus(SimServer& server, unsigned pkg, unsigned status);

// The voltage word (ratio 7:0, voltage 19:8, offset 31:21) of a domain as core `core`
// of the package sees it: the core's own, else the one written in the package form.
uint32_t voltageWord(SimServer& server, unsigned pkg, unsigned core, unsigned domain);
// The 11-bit offset field of that word.
unsigned voltageOffset(SimServer& server, unsigned pkg, unsigned core, unsigned domain);

// Per-core turbo ratio of set 0-2 (128/256/512-bit code): level 0 fused, level 1 resolved.
unsigned perCoreRatio(const SimProfile& profile, unsigned core, unsigned set, unsigned level);

}  // namespace SimOcMailbox
