/*
 * Picks each kernel's family builder and supplies the frame every generated assembly file shares.
 * beginSource writes the header and the exported entry label. endSource closes the function's
 * size, appends the data layout and adds the non-executable stack note. buildKernelSource runs the
 * builder whose family matches exactly and takes the writer's text only on success.
 */
#include "families.h"

#include <cstdio>

namespace {
const struct {
    const char* family;
    bool (*build)(const KernelDef&, AsmWriter&);
} kFamilies[] = {
    {"cvt_smt", buildCvtSmt}, {"cvt_smt512", buildCvtSmt512}, {"cvt_st", buildCvtSt},     {"qrv", buildQrv},
    {"ndl_pvp", buildNdlPvp}, {"ndl_nopvp", buildNdlNopvp},   {"ndl_2fma", buildNdl2fma},
};
}  // namespace

void beginSource(AsmWriter& out, const KernelDef& kdef) {
    out.directive("# Written by the build from kernels/kernel_list.def and kernels/gen; edit those.");
    out.directive(".file \"" + kdef.name + ".S\"");
    out.directive(".intel_syntax noprefix");
    out.blank();
    out.directive(".text");
    out.directive(".globl " + kdef.name);
    out.directive(".type " + kdef.name + ", @function");
    out.label(kdef.name);
}

void endSource(AsmWriter& out, const KernelDef& kdef, const DataLayout& data) {
    out.directive(".size " + kdef.name + ", . - " + kdef.name);
    out.blank();
    emitData(out, data);
    out.blank();
    out.directive(".section .note.GNU-stack,\"\",@progbits");
}

bool buildKernelSource(const KernelDef& kdef, std::string& source) {
    for (const auto& f : kFamilies) {
        // The first table row whose name equals the family wins. When that builder fails, source
        // is left unchanged.
        if (kdef.family != f.family) continue;
        AsmWriter out;
        if (!f.build(kdef, out)) return false;
        source = out.str();
        return true;
    }
    std::fprintf(stderr, "%s: no builder for family %s\n", kdef.name.c_str(), kdef.family.c_str());
    return false;
}
