/*
 * Drives one package's overclocking mailbox register. Each command is a two-word write: the data
 * word, then a command word with the run bit, the command byte and two parameter bytes. Reads
 * follow until the run bit clears, and the status is the low byte of the second word. run
 * serialises the write and the poll under commandLock and hands back the data word only on status
 * 0; getOverclockConfig does the same steps by hand. Commands go to the package's OS processor, or
 * to thread 0 of a core for per-core voltage. The constructor caches each core's turbo ratios for
 * three sets and two levels, read in groups of four cores.
 */
#include "ocmailbox.h"

#include <cmath>

#include "cpu.h"
#include "cputopology.h"
#include "imsr.h"
#include "regbits.h"

using regbits::field;

namespace {

// Set in every command word to start the command; poll reads it back as the busy flag and stops
// once it is clear.
constexpr uint32_t kRunBit = 0x80000000u;

enum Command : unsigned {
    CMD_GET_CAPABILITIES = 0x01,
    CMD_GET_PER_CORE_RATIO = 0x02,
    CMD_GET_FUSED_P0 = 0x07,
    CMD_GET_VOLTAGE = 0x10,
    CMD_SET_VOLTAGE = 0x11,
    CMD_GET_CONFIG = 0x14,
};

// Masks each argument to 8 bits and packs command into bits 7..0, param1 into 15..8 and param2
// into 23..16, under the run bit. Example: command 0x10, param1 2, param2 0 gives 0x80000210.
uint32_t commandWord(unsigned command, unsigned param1, unsigned param2) {
    return kRunBit | (param2 & 0xFF) << 16 | (param1 & 0xFF) << 8 | (command & 0xFF);
}

// The voltage offset field of a voltage command's data.
unsigned offsetField(uint32_t data) { return static_cast<unsigned>(field(data, 31, 21)); }

// Voltage fields count 1/1024 V, divided in single precision.
double mailboxVolts(uint32_t data) {
    // Example: bits 19..8 holding 1229 give 1229/1024, about 1.2 V.
    return static_cast<double>(static_cast<float>(field(data, 19, 8)) / 1024.0f);
}

}  // namespace

// coreData must hold one record per core before initTurboRatio runs, since the ratio loop stops at
// its size. The constructor already issues mailbox commands, so cpu, imsr and topology must be
// usable at this point.
OCMailbox::OCMailbox(CPU* c, IMSR* hw, CPUTopology* topo) : cpu(c), imsr(hw), topology(topo) {
    for (unsigned core = 0; core < cpu->coreCount(); ++core) coreData.emplace_back(static_cast<int>(core));
    initTurboRatio();
}

OCMailbox::~OCMailbox() { coreData.clear(); }

unsigned OCMailbox::packageOs() const { return cpu->getPkgOsNum(); }

// OS number of thread 0 of the given core ordinal in this CPU's package.
unsigned OCMailbox::coreOs(unsigned core) const {
    return static_cast<unsigned>(topology->ordinalToOS(cpu->getPkgNum(), core, 0));
}

bool OCMailbox::writeOverclockMailboxPkg(uint32_t* words) {
    return imsr->write(packageOs(), kOcMailboxMsr, words);
}

bool OCMailbox::writeOverclockMailboxCore(unsigned core, uint32_t* words) {
    return imsr->write(coreOs(core), kOcMailboxMsr, words);
}

uint32_t OCMailbox::readOverclockMailboxPkg(uint32_t* words) { return poll(packageOs(), words); }

uint32_t OCMailbox::readOverclockMailboxCore(unsigned core, uint32_t* words) {
    return poll(coreOs(core), words);
}

uint32_t OCMailbox::poll(unsigned os, uint32_t* words) {
    // At most POLL_READS reads. A successful read replaces both words, and the loop ends as soon
    // as the run bit is clear.
    for (unsigned n = 0; n < POLL_READS; ++n) {
        // A failed read leaves the words as the caller wrote them: busy, status = command.
        uint32_t reply[2] = {0, 0};
        if (imsr->read(os, kOcMailboxMsr, reply)) {
            words[0] = reply[0];
            words[1] = reply[1];
        }
        if (!(words[1] & kRunBit)) break;
    }
    uint32_t status = words[1] & 0xFF;
    // Still busy: the reply is not there yet, and a status of 0 would claim success.
    if ((words[1] & kRunBit) && status == 0) return STATUS_TIMEOUT;
    // A busy reply with a non-zero low byte, such as the command byte left by failed reads, is
    // returned as that byte rather than as STATUS_TIMEOUT.
    return status;
}

unsigned OCMailbox::run(unsigned os, unsigned command, unsigned param1, unsigned param2, uint32_t data,
                        uint32_t& reply) {
    // Held over both the write and the poll, so no other command's write lands between them.
    std::lock_guard<std::mutex> hold(commandLock);
    uint32_t words[2] = {data, commandWord(command, param1, param2)};
    reply = 0;
    // Not polled: after a failed write the register holds the previous command's reply.
    if (!imsr->write(os, kOcMailboxMsr, words)) return STATUS_NOT_SENT;
    unsigned status = poll(os, words);
    reply = status == 0 ? words[0] : 0;
    return status;
}

unsigned OCMailbox::getOverclockConfig(unsigned& config) {
    // Locks directly rather than calling run, because commandLock is a std::mutex and is not
    // recursive. The Pkg write and read helpers take no lock of their own.
    std::lock_guard<std::mutex> hold(commandLock);
    uint32_t words[2] = {0, commandWord(CMD_GET_CONFIG, 0, 0)};
    // Taken whatever the status says, but never from an earlier command's reply.
    config = 0;
    if (!writeOverclockMailboxPkg(words)) return STATUS_NOT_SENT;
    unsigned status = readOverclockMailboxPkg(words);
    // Bit 3 of the data word is the only part reported.
    config = (words[0] >> 3) & 1u;
    return status;
}

unsigned OCMailbox::getOverclockCap(unsigned domain, unsigned& caps) {
    uint32_t reply = 0;
    unsigned status = run(packageOs(), CMD_GET_CAPABILITIES, domain, 0, 0, reply);
    caps = reply;
    return status;
}

unsigned OCMailbox::getPerCoreRatio(unsigned group, unsigned set, unsigned level, unsigned* ratios) {
    uint32_t reply = 0;
    unsigned status =
        run(packageOs(), CMD_GET_PER_CORE_RATIO, group, (set & 0xF) << 1 | (level & 1), 0, reply);
    // Byte k of the reply fills slot k, which initTurboRatioLevel assigns to core 4*group + k. A
    // failed command leaves reply 0, so all four come out 0.
    for (unsigned k = 0; k < 4; ++k) ratios[k] = regbits::byteOf(reply, k);
    return status;
}

unsigned OCMailbox::getFusedP0Ratio(unsigned domain, unsigned& ratio, double& volts) {
    uint32_t reply = 0;
    unsigned status = run(packageOs(), CMD_GET_FUSED_P0, domain, 0, 0, reply);
    // Ratio in bits 7..0 and voltage in bits 19..8 of the same data word.
    ratio = static_cast<unsigned>(field(reply, 7, 0));
    volts = mailboxVolts(reply);
    return status;
}

unsigned OCMailbox::getVoltageOverride(unsigned /*core*/, unsigned domain, unsigned& ratio, double& volts,
                                       unsigned& offset) {
    uint32_t reply = 0;
    // Asked on the package's thread whatever core is passed.
    unsigned status = run(packageOs(), CMD_GET_VOLTAGE, domain, 0, 0, reply);
    ratio = static_cast<unsigned>(field(reply, 7, 0));
    volts = mailboxVolts(reply);
    offset = offsetField(reply);
    return status;
}

unsigned OCMailbox::setVoltageOverride(unsigned core, unsigned domain, unsigned ratio, unsigned voltage,
                                       unsigned offset) {
    uint32_t data = 0;
    // Fields given as NOT_GIVEN stay 0 in the data word. Example: ratio NOT_GIVEN, voltage 1024,
    // offset NOT_GIVEN gives 1024 << 8 = 0x40000, which mailboxVolts reads as 1 V.
    if (ratio != NOT_GIVEN) data |= ratio & 0xFF;
    if (voltage != NOT_GIVEN) data |= (voltage & 0xFFF) << 8;
    if (offset != NOT_GIVEN) data |= (offset & 0x7FF) << 21;
    uint32_t reply = 0;
    // PACKAGE sends the write to the package's processor; any other value is a core ordinal mapped
    // through coreOs.
    unsigned os = core == PACKAGE ? packageOs() : coreOs(core);
    return run(os, CMD_SET_VOLTAGE, domain, 0, data, reply);
}

unsigned OCMailbox::getVoltageOffset(unsigned core, unsigned domain, unsigned& offset) {
    uint32_t reply = 0;
    unsigned status = run(core == PACKAGE ? packageOs() : coreOs(core), CMD_GET_VOLTAGE, domain, 0, 0, reply);
    offset = offsetField(reply);
    return status;
}

void OCMailbox::initTurboRatio() {
    // Four cores per group: 6 cores give ceil(1.5) = 2 groups. Each of the 3 sets times 2 levels
    // then costs 2 commands, 12 in all.
    unsigned groups = static_cast<unsigned>(std::ceil(cpu->coreCount() / 4.0));
    for (unsigned set = 0; set < 3; ++set) {
        initTurboRatioLevel(groups, set, 0);
        initTurboRatioLevel(groups, set, 1);
    }
}

void OCMailbox::initTurboRatioLevel(unsigned groups, unsigned set, unsigned level) {
    // Only sets 0-2 and levels 0-1 have slots in the core tables.
    if (set > 2 || level > 1) return;
    size_t core = 0;
    for (unsigned g = 0; g < groups; ++g) {
        unsigned r[4] = {0, 0, 0, 0};
        getPerCoreRatio(g, set, level, r);
        // The core index runs on across groups and stops at coreData's size. With 6 cores the
        // second group fills cores 4 and 5 and drops its last two bytes.
        for (unsigned k = 0; k < 4 && core < coreData.size(); ++k, ++core) {
            int* table = level == 0 ? coreData[core].ratioLevel0 : coreData[core].ratioLevel1;
            table[set] = static_cast<int>(r[k]);
        }
    }
}

uint32_t OCMailbox::getTurboRatio(unsigned core, unsigned set, unsigned level) const {
    if (core >= coreData.size() || set > 2) return 0;
    if (level == 0) return static_cast<uint32_t>(coreData[core].ratioLevel0[set]);
    if (level == 1) return static_cast<uint32_t>(coreData[core].ratioLevel1[set]);
    return 0;
}
