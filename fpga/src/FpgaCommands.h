#pragma once
// The only commands the FPGA layer runs; nothing from outside ever becomes part of one.
namespace FpgaZOR {

inline constexpr const char* kListNodes = "ls /dev/fpga* 2>/dev/null";
inline constexpr const char* kInsertModule = "sudo insmod cvtfpgadrv64.ko 2>/dev/null";
inline constexpr const char* kRemoveModule = "sudo rmmod cvtfpgadrv64";

}  // namespace FpgaZOR
