/*
 * Builds once, in file order, one KernelSpec per ZOR_KERNEL line of kernel_list.def; nonzero
 * barrier becomes true.
 */
#include "kernel_spec.h"

const std::vector<KernelSpec>& kernelSpecs() {
  static const std::vector<KernelSpec> specs = {
#define ZOR_KERNEL(name, family, width, slot, level, barrier) \
  {#name, #family, width, #slot, #level, (barrier) != 0},
#include "kernel_list.def"
#undef ZOR_KERNEL
  };
  return specs;
}
