# The start word pointer and its test, in assembly so that the test provably touches
# nothing but rax and the flags (the kernels keep live values in every other register).
.intel_syntax noprefix

.data
.balign 8
.globl pmax_sync
.type pmax_sync, @object
.size pmax_sync, 8
pmax_sync:
  .quad 0

.text
.globl _sync_test
.type _sync_test, @function
_sync_test:
  mov rax, qword ptr [rip + pmax_sync]
  mov eax, dword ptr [rax]
  test eax, eax
  setne al
  movzx eax, al
  ret
.size _sync_test, . - _sync_test

.section .note.GNU-stack,"",@progbits
