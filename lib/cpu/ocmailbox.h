#pragma once
// The overclocking mailbox of one package (MSR 0x150): commands with a run bit, completion
// status and reply read back by polling the busy bit; per-core turbo ratio tables cached at
// construction; voltage overrides and offsets for the package or one core.
#include <cstdint>
#include <mutex>
#include <vector>

// The mailbox register's address.
constexpr unsigned kOcMailboxMsr = 0x150;

class CPU;
class IMSR;
class CPUTopology;

class OCMailbox {
public:
    struct CCoreData {
        int core;
        int ratioLevel0[3];
        int ratioLevel1[3];
        explicit CCoreData(int c) : core(c), ratioLevel0{}, ratioLevel1{} {}
    };

    // Status of a command still busy after the last poll (beyond the 8-bit hardware codes).
    static constexpr unsigned STATUS_TIMEOUT = 0x100;
    // Status of a command whose write failed: it never ran, and the register still holds an
    // earlier command's reply, which is not polled for.
    static constexpr unsigned STATUS_NOT_SENT = 0x101;
    // Core argument of setVoltageOverride that selects the package form.
    static constexpr unsigned PACKAGE = 0xFFFF;
    // Reply field value of setVoltageOverride meaning "not given".
    static constexpr unsigned NOT_GIVEN = 0xFFFF;
    static constexpr unsigned POLL_READS = 5;

    CPU* cpu;
    IMSR* imsr;
    CPUTopology* topology;
    std::vector<CCoreData> coreData;

    OCMailbox(CPU* cpu, IMSR* imsr, CPUTopology* topology);
    OCMailbox(const OCMailbox&) = delete;
    OCMailbox& operator=(const OCMailbox&) = delete;
    ~OCMailbox();

    // Whether the write reached the register.
    bool writeOverclockMailboxPkg(uint32_t* words);
    bool writeOverclockMailboxCore(unsigned core, uint32_t* words);
    uint32_t readOverclockMailboxPkg(uint32_t* words);
    uint32_t readOverclockMailboxCore(unsigned core, uint32_t* words);

    unsigned getOverclockConfig(unsigned& config);
    unsigned getOverclockCap(unsigned domain, unsigned& caps);
    unsigned getPerCoreRatio(unsigned group, unsigned set, unsigned level, unsigned* ratios);
    unsigned getFusedP0Ratio(unsigned domain, unsigned& ratio, double& volts);
    unsigned getVoltageOverride(unsigned core, unsigned domain, unsigned& ratio, double& volts,
                                unsigned& offset);
    unsigned setVoltageOverride(unsigned core, unsigned domain, unsigned ratio, unsigned voltage,
                                unsigned offset);
    // The voltage offset of a domain as one core holds it (PACKAGE: the package form), asked
    // on that core's thread as setVoltageOverride writes it there.
    unsigned getVoltageOffset(unsigned core, unsigned domain, unsigned& offset);

    void initTurboRatio();
    void initTurboRatioLevel(unsigned groups, unsigned set, unsigned level);
    // Cached ratio of a core, set 0-2 (128/256/512-bit code), level 0 or 1; 0 otherwise.
    uint32_t getTurboRatio(unsigned core, unsigned set, unsigned level) const;

private:
    unsigned packageOs() const;
    unsigned coreOs(unsigned core) const;
    uint32_t poll(unsigned os, uint32_t* words);
    // Writes the command and its data on os, polls for the reply; reply is 0 on a non-zero
    // status. A write that fails is STATUS_NOT_SENT, without a poll.
    unsigned run(unsigned os, unsigned command, unsigned param1, unsigned param2, uint32_t data,
                 uint32_t& reply);

    // One register per package: a command's write and read-back must not interleave with
    // another thread's command (the voltage ramp and the stop work may overlap).
    std::mutex commandLock;
};
