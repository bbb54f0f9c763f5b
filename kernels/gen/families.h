#pragma once
#include <string>

#include "asm_writer.h"
#include "data_layout.h"
#include "kernel_def.h"

// Builds the full assembly source of one kernel; returns false (with a message on
// stderr) when the kernel's family or variant has no builder.
bool buildKernelSource(const KernelDef& kdef, std::string& source);

// Shared frame of every source: the entry symbol opens .text, the data follows.
void beginSource(AsmWriter& out, const KernelDef& kdef);
void endSource(AsmWriter& out, const KernelDef& kdef, const DataLayout& data);

// Family builders (family_*.cpp).
bool buildCvtSmt(const KernelDef& kdef, AsmWriter& out);
bool buildCvtSmt512(const KernelDef& kdef, AsmWriter& out);
bool buildCvtSt(const KernelDef& kdef, AsmWriter& out);
bool buildQrv(const KernelDef& kdef, AsmWriter& out);
bool buildNdlPvp(const KernelDef& kdef, AsmWriter& out);
bool buildNdlNopvp(const KernelDef& kdef, AsmWriter& out);
bool buildNdl2fma(const KernelDef& kdef, AsmWriter& out);

// Data of the cvt avx128 and avx256 sources (smt and st) for slot 0 or 1.
DataLayout cvtData(int slot);
