// Raw access to the overclocking mailbox register, without polling.
#include "cpu.h"
#include "ocmailbox.h"
#include "regbits.h"

using regbits::field;

// Splits one package read of the mailbox. data is bits 31:0, high is bits 63:32, status is bits
// 39:32 and busy is bit 63. data is also the return value.
uint32_t CPU::readOverClockMailbox(unsigned& status, unsigned& busy, unsigned& data, unsigned& high) {
    uint64_t value = readPackage(kOcMailboxMsr);
    status = static_cast<unsigned>(field(value, 39, 32));
    busy = static_cast<unsigned>(field(value, 63, 63));
    data = static_cast<unsigned>(field(value, 31, 0));
    high = static_cast<unsigned>(field(value, 63, 32));
    return data;
}

// A single write with no wait on the busy bit. data and command are combined by regbits::join.
bool CPU::writeOverClockMailbox(unsigned data, unsigned command) {
    return writeRegister(pkgOsNum, kOcMailboxMsr, regbits::join(data, command));
}

// The same as writeOverClockMailbox, but written through the given core's processor.
bool CPU::writeOverClockMailboxPerCore(unsigned core, unsigned data, unsigned command) {
    return writeRegister(coreOsNum(core), kOcMailboxMsr, regbits::join(data, command));
}
