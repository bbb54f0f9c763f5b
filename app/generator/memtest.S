# The memory loops. Each element costs exactly its accesses, the pointer step and the
# delay; nothing but caller-saved registers is touched (rax, rcx, rdx, rsi, rdi, r8 to
# r11, xmm0), and no stack is used.
.intel_syntax noprefix

# Write delay: `delay` turns of a one-nop loop, the counter set afresh for every element.
.macro WRITE_DELAY delay
  mov r9, \delay
1:
  nop
  dec r9
  jnz 1b
.endm

# Read delay: 14 units at a time through a straight block of 45 filler instructions
# (35 nops, 10 moves of a register to itself) while more than 14 remain, then the last
# 1 to 14 units on the one-nop loop.
.macro READ_DELAY delay
  mov r9, \delay
2:
  cmp r9, 14
  jbe 3f
  .rept 5
  nop; nop; nop; nop; nop; nop; nop
  mov r10, r10
  mov r11, r11
  .endr
  sub r9, 14
  jmp 2b
3:
  nop
  dec r9
  jnz 3b
.endm

# The work on one element at rdi.
.macro LOAD_TWO_QWORDS
  mov rax, qword ptr [rdi]
  mov r8, qword ptr [rdi + 8]
.endm
.macro STORE_TWO_QWORDS         # rax holds 0
  mov qword ptr [rdi], rax
  mov qword ptr [rdi + 8], rax
.endm
.macro STORE_XMM0
  movdqa xmmword ptr [rdi], xmm0
.endm
.macro LOAD_AND_STORE_PATTERN   # rsi points at the block
  movdqa xmm0, xmmword ptr [rsi]
  movdqa xmmword ptr [rdi], xmm0
.endm

# One loop: `setup` once, then per element `work`, the optional `delay` (READ_DELAY or
# WRITE_DELAY of the register `units`), and the step to the next element.
.macro MEM_LOOP name, count, stride, work, setup=, delay=, units=
  .text
  .globl \name
  .type \name, @function
  .balign 16
\name:
  \setup
0:
  \work
  .ifnb \delay
  \delay \units
  .endif
  add rdi, \stride
  dec \count
  jnz 0b
  ret
  .size \name, . - \name
.endm

.macro ZERO_RAX
  xor eax, eax
.endm
.macro ALL_ONES_XMM0
  pcmpeqd xmm0, xmm0
.endm
.macro LOAD_PATTERN_XMM0
  movdqa xmm0, xmmword ptr [rsi]
.endm

# (buffer rdi, count rsi, stride rdx [, delay rcx])
MEM_LOOP mem_read_no_delay,   rsi, rdx, LOAD_TWO_QWORDS
MEM_LOOP mem_read_delay,      rsi, rdx, LOAD_TWO_QWORDS,  , READ_DELAY, rcx
MEM_LOOP mem_write0_no_delay, rsi, rdx, STORE_TWO_QWORDS, ZERO_RAX
MEM_LOOP mem_write0_delay,    rsi, rdx, STORE_TWO_QWORDS, ZERO_RAX, WRITE_DELAY, rcx
MEM_LOOP mem_write1_no_delay, rsi, rdx, STORE_XMM0,       ALL_ONES_XMM0
MEM_LOOP mem_write1_delay,    rsi, rdx, STORE_XMM0,       ALL_ONES_XMM0, WRITE_DELAY, rcx
# (buffer rdi, pattern rsi, count rdx, stride rcx [, delay r8])
MEM_LOOP mem_write2_no_delay, rdx, rcx, LOAD_AND_STORE_PATTERN
MEM_LOOP mem_write2_delay,    rdx, rcx, STORE_XMM0,       LOAD_PATTERN_XMM0, WRITE_DELAY, r8

.section .note.GNU-stack,"",@progbits
