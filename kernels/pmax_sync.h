#pragma once
#include <cstdint>

extern "C" {
// The start word shared by the generator and the kernels in its children: a pointer
// to one 32-bit word in a shared anonymous mapping made by the generator before it
// forks. 0 holds the kernels with a start barrier; any other value releases them.
extern volatile int32_t* pmax_sync;

// 1 when the start word is non-zero, else 0. Reads the word once and changes no
// register but rax and the flags: the kernels call it with live values everywhere else.
int _sync_test();
}
