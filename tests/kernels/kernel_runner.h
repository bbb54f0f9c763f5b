#pragma once
// Runs one power kernel in a forked child pinned to one processor and watches it
// through ptrace. Shared by tests/kernels and bench/. Header only.
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "kernel_memory.h"
#include "kernel_table.h"
#include "../support/pinned_child.h"
#include "pmax_sync.h"
#include "start_word.h"

namespace runner {

constexpr std::uint64_t kHalfSegment =
    kernelmem::kHalfSegmentSize;  // the segment spans R - 5 MiB to R + 5 MiB

// The kernels' memory as the program maps it (segment around a power-of-two round address
// R, auxiliary page) and the shared start word, which pmax_sync points at while it lives.
class KernelMemory {
public:
    bool map() { return kernelmem::map(&mem_) == kernelmem::MapResult::Mapped && word_.map(); }
    ~KernelMemory() { kernelmem::unmap(mem_); }
    std::uint64_t round() const { return mem_.roundAddress; }
    void* base() const { return reinterpret_cast<void*>(mem_.segmentBase); }
    void* aux() const { return reinterpret_cast<void*>(mem_.aux); }
    void setWord(std::int32_t v) { word_.set(v); }

private:
    ::KernelMemory mem_;
    StartWord word_;
};

// The child that runs the kernel, pinned to cpu, always killed with signal 9 when the
// guard goes, whatever the test found.
class KernelChild : public PinnedChild {
public:
    KernelChild(const KernelInfo& k, const KernelMemory& m, int cpu)
        : PinnedChild(cpu, [&k, &m] { k.entry(m.base(), reinterpret_cast<void*>(m.round()), m.aux()); }) {}
};

// ptrace view of the child: stop, read registers, single-step, read memory.
class Tracer {
public:
    explicit Tracer(pid_t pid) : pid_(pid) { attached_ = ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) == 0; }
    ~Tracer() {
        if (attached_ && stopped_) ptrace(PTRACE_DETACH, pid_, nullptr, nullptr);
    }
    bool attached() const { return attached_; }
    // The signal that stopped the child other than our own stop (a fault), or 0.
    int fault() const { return fault_; }

    bool stop() {
        if (stopped_) return true;
        if (ptrace(PTRACE_INTERRUPT, pid_, nullptr, nullptr) != 0) return false;
        return waitStop();
    }
    bool resume() {
        if (!stopped_) return true;
        stopped_ = false;
        return ptrace(PTRACE_CONT, pid_, nullptr, nullptr) == 0;
    }
    bool step() {
        stopped_ = false;
        if (ptrace(PTRACE_SINGLESTEP, pid_, nullptr, nullptr) != 0) return false;
        return waitStop();
    }
    bool rip(std::uint64_t& value) {
        user_regs_struct r;
        if (!regs(r)) return false;
        value = r.rip;
        return true;
    }
    bool regs(user_regs_struct& value) {
        return stopped_ && ptrace(PTRACE_GETREGS, pid_, nullptr, &value) == 0;
    }
    bool read(std::uint64_t address, std::size_t count, std::vector<std::uint8_t>& out) {
        out.assign(count, 0);
        iovec local{out.data(), count}, remote{reinterpret_cast<void*>(address), count};
        return process_vm_readv(pid_, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(count);
    }
    bool write(std::uint64_t address, const std::vector<std::uint8_t>& bytes) {
        iovec local{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
        iovec remote{reinterpret_cast<void*>(address), bytes.size()};
        return process_vm_writev(pid_, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(bytes.size());
    }

private:
    bool waitStop() {
        int st = 0;
        if (waitpid(pid_, &st, __WALL) != pid_ || !WIFSTOPPED(st)) return false;
        int sig = WSTOPSIG(st);
        if (sig != SIGTRAP && sig != SIGSTOP && sig != SIGCHLD) fault_ = sig;
        stopped_ = fault_ == 0;
        return stopped_;
    }
    pid_t pid_;
    bool attached_ = false;
    bool stopped_ = false;
    int fault_ = 0;
};

// Samples the child's instruction pointer until `inside` holds or `tries` run out.
template <class Pred>
bool waitForRip(Tracer& t, Pred inside, int tries, int sleepUs, std::uint64_t& last) {
    for (int i = 0; i < tries; ++i) {
        if (!t.stop() || !t.rip(last)) return false;
        if (inside(last)) return true;
        t.resume();
        usleep(sleepUs);
    }
    return false;
}

// FMA3 and EVEX FMA opcodes (map 0F38, 0x96-0x9F, 0xA6-0xAF, 0xB6-0xBF).
inline bool isFma(const std::uint8_t* p) {
    std::uint8_t op;
    if (p[0] == 0xc4 && (p[1] & 0x1f) == 2)
        op = p[3];
    else if (p[0] == 0x62 && (p[1] & 0x07) == 2)
        op = p[4];
    else
        return false;
    return (op >= 0x96 && op <= 0x9f) || (op >= 0xa6 && op <= 0xaf) || (op >= 0xb6 && op <= 0xbf);
}

struct Pass {
    bool ok = false;
    bool stayedInImage = true;
    bool ranLastByte = false;
    int instructions = 0;  // every instruction of the pass, jumps and nops included
    int nops = 0;
    int fmas = 0;
    std::uint64_t backJump = 0;  // address of the instruction that returned to the start
};

// Single-steps from the image start through one whole pass, with the child stopped
// inside the image. `image` holds the bytes of the image at `start`.
inline Pass tracePass(Tracer& t, std::uint64_t start, const std::vector<std::uint8_t>& image) {
    Pass p;
    std::uint64_t rip = 0;
    const std::uint64_t end = start + image.size();
    for (int i = 0; i < 200000 && t.rip(rip) && rip != start; ++i)
        if (!t.step()) return p;
    if (rip != start) return p;
    std::uint64_t prev = rip;
    do {
        if (rip < start || rip >= end) {
            p.stayedInImage = false;
            return p;
        }
        const std::uint8_t* at = image.data() + (rip - start);
        if (rip == end - 1) p.ranLastByte = true;
        if (*at == 0x90) ++p.nops;
        if (rip + 5 <= end && isFma(at)) ++p.fmas;
        ++p.instructions;
        prev = rip;
        if (!t.step() || !t.rip(rip)) return p;
    } while (rip != start && p.instructions < 100000);
    p.backJump = prev;
    p.ok = rip == start;
    return p;
}

}  // namespace runner
