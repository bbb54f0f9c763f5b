/*
 * Emits the prologue steps of a kernel through AsmWriter. The three arguments are stored in
 * RIP-relative words. The loop image and the two data segments are copied to places relative to
 * the round address R. Pointers into those copies are computed, cache lines are touched, the start
 * word is awaited, and control jumps into the copied loop. Most steps rebuild addresses from the
 * round_address word, so an argument-storing step must come first.
 */
#include "kernel_template.h"

KernelTemplate::KernelTemplate(AsmWriter& out, int slotDigit, bool below, std::string segment1Label,
                               std::string scratch)
    : out_(out),
      slot_(slotDigit),
      below_(below),
      segment1Label_(std::move(segment1Label)),
      scratch_(std::move(scratch)) {}

std::string KernelTemplate::mainLabel() const { return "mainloop_T" + std::to_string(slot_); }

std::string KernelTemplate::segEndLabel() const { return "_T" + std::to_string(slot_) + "code_SEGEND"; }

void KernelTemplate::resetX87() { out_.ins("finit"); }

void KernelTemplate::storeArguments() {
    out_.ins("mov qword ptr [rip + segment_base], rdi");
    out_.ins("mov qword ptr [rip + round_address], rsi");
    out_.ins("mov qword ptr [rip + aux], rdx");
}

// rdx goes to r8 before rsi overwrites it; in any other order the aux word would receive the round
// address.
void KernelTemplate::storeArgumentsFromCopies() {
    out_.ins("mov r8, rdx");
    out_.ins("mov rcx, rdi");
    out_.ins("mov rdx, rsi");
    out_.ins("mov qword ptr [rip + segment_base], rcx");
    out_.ins("mov qword ptr [rip + round_address], rdx");
    out_.ins("mov qword ptr [rip + aux], r8");
}

// ecx is the assembler's difference of the two labels, so the count follows the image's length.
// The destination is R - loop_offset when below_, else R + loop_offset, the same address loopEntry
// forms.
void KernelTemplate::copyImageBytes() {
    out_.ins("mov ecx, " + segEndLabel() + " - " + mainLabel());
    out_.ins("mov rdi, qword ptr [rip + round_address]");
    out_.ins(std::string(below_ ? "sub" : "add") + " rdi, qword ptr [rip + loop_offset]");
    out_.ins("lea rsi, [rip + " + mainLabel() + "]");
    out_.ins("rep movsb");
}

void KernelTemplate::copyImageQuads(unsigned count) {
    out_.ins("mov ecx, " + hex(count));
    out_.ins("mov rdi, qword ptr [rip + round_address]");
    out_.ins(std::string(below_ ? "sub" : "add") + " rdi, qword ptr [rip + loop_offset]");
    out_.ins("lea rsi, [rip + " + mainLabel() + "]");
    out_.ins("rep movsq");
}

// Each copy moves 0x2000 quadwords (64 KiB). _data_SEGBEGIN lands at R + data0_offset and the
// segment-1 label's bytes at R - data1_offset.
void KernelTemplate::copySegments() {
    out_.ins("mov ecx, 0x2000");
    out_.ins("mov rdi, qword ptr [rip + round_address]");
    out_.ins("add rdi, qword ptr [rip + data0_offset]");
    out_.ins("lea rsi, [rip + _data_SEGBEGIN]");
    out_.ins("rep movsq");
    out_.ins("mov ecx, 0x2000");
    out_.ins("mov rdi, qword ptr [rip + round_address]");
    out_.ins("sub rdi, qword ptr [rip + data1_offset]");
    out_.ins("lea rsi, [rip + " + segment1Label_ + "]");
    out_.ins("rep movsq");
}

void KernelTemplate::loadMxcsr(const std::string& maskLabel) {
    out_.ins("ldmxcsr dword ptr [rip + " + maskLabel + "]");
}

void KernelTemplate::branchOperands(const std::string& label) {
    out_.ins("mov r8, qword ptr [rip + " + label + "]");
    out_.ins("mov r9, qword ptr [rip + " + label + "]");
    out_.ins("sub r9, 1");
}

void KernelTemplate::pointer(const std::string& reg, const std::string& line, int segment, int skew,
                             std::uint32_t bias, const std::string& savePlace) {
    out_.ins("lea " + reg + ", [rip + " + line + "]");
    out_.ins("lea " + scratch_ + ", [rip + " +
             (segment == 0 ? std::string("_data_SEGBEGIN") : segment1Label_) + "]");
    out_.ins("sub " + reg + ", " + scratch_);
    out_.ins("add " + reg + ", qword ptr [rip + round_address]");
    // Any segment code other than 0 and kSegment1AboveR subtracts data1_offset, matching where
    // copySegments puts segment 1.
    if (segment == 0)
        out_.ins("add " + reg + ", qword ptr [rip + data0_offset]");
    else if (segment == kSegment1AboveR)
        out_.ins("add " + reg + ", qword ptr [rip + data1_offset]");
    else
        out_.ins("sub " + reg + ", qword ptr [rip + data1_offset]");
    // A zero skew or bias emits no instruction.
    if (skew != 0) out_.ins("add " + reg + ", " + hex(skew));
    if (bias != 0) out_.ins("sub " + reg + ", " + hex(bias));
    if (!savePlace.empty()) out_.ins("mov qword ptr [rip + " + savePlace + "], " + reg);
}

void KernelTemplate::prime(const std::string& reg, const std::string& memory, const std::string& mnemonic) {
    out_.ins(mnemonic + " " + reg + ", " + memory);
}

// Each line's address in the segment-1 copy below R is formed as in pointer(), then read through.
// cPrime ends with the last word loaded, while base and offset stay set.
void KernelTemplate::cacheFill(const std::string& cPrime, const std::string& base, const std::string& offset,
                               const std::vector<std::string>& lines) {
    out_.ins("mov " + offset + ", qword ptr [rip + data1_offset]");
    out_.ins("lea " + base + ", [rip + " + segment1Label_ + "]");
    for (const std::string& line : lines) {
        out_.ins("lea " + cPrime + ", [rip + " + line + "]");
        out_.ins("sub " + cPrime + ", " + base);
        out_.ins("add " + cPrime + ", qword ptr [rip + round_address]");
        out_.ins("sub " + cPrime + ", " + offset);
        out_.ins("mov " + cPrime + ", qword ptr [" + cPrime + "]");
    }
}

void KernelTemplate::pauses(int count) {
    for (int i = 0; i < count; ++i) out_.ins("pause");
}

// Gives the image copy's destination, so jumpInto(reg) enters the copied loop rather than the
// original.
void KernelTemplate::loopEntry(const std::string& reg) {
    out_.ins("mov " + reg + ", 0");
    out_.ins("add " + reg + ", qword ptr [rip + round_address]");
    out_.ins(std::string(below_ ? "sub " : "add ") + reg + ", qword ptr [rip + loop_offset]");
}

// Spins until _sync_test returns 1. rax is saved around the call because _sync_test changes it,
// and the result passes through edi, so edi is lost. The label is fixed, so only one barrier fits
// in one assembly file.
void KernelTemplate::startBarrier() {
    out_.label("wait_sync");
    out_.ins("pause");
    out_.ins("push rax");
    out_.ins("call _sync_test");
    out_.ins("mov edi, eax");
    out_.ins("pop rax");
    out_.ins("cmp edi, 1");
    out_.ins("jne wait_sync");
}

void KernelTemplate::jumpInto(const std::string& reg) { out_.ins("jmp " + reg); }
