#pragma once
#include <string>

#include "asm_writer.h"
#include "data_layout.h"
#include "kernel_spec.h"

// Builds the full assembly source of one kernel; returns false (with a message on
// stderr) when the kernel's family or variant has no builder.
bool buildKernelSource(const KernelSpec& spec, std::string& source);

// Shared frame of every source: the entry symbol opens .text, the data follows.
void beginSource(AsmWriter& out, const KernelSpec& spec);
void endSource(AsmWriter& out, const KernelSpec& spec, const DataLayout& data);

// Family builders (family_*.cpp).
bool buildCvtSmt(const KernelSpec& spec, AsmWriter& out);
bool buildCvtSmt512(const KernelSpec& spec, AsmWriter& out);
bool buildCvtSt(const KernelSpec& spec, AsmWriter& out);
bool buildQrv(const KernelSpec& spec, AsmWriter& out);
bool buildNdlPvp(const KernelSpec& spec, AsmWriter& out);
bool buildNdlNopvp(const KernelSpec& spec, AsmWriter& out);
bool buildNdl2fma(const KernelSpec& spec, AsmWriter& out);

// Data of the cvt avx128 and avx256 sources (smt and st) for slot 0 or 1.
DataLayout cvtData(int slot);
