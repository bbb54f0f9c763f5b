# One package of an FPGA platform (segment 3) with a persistent-memory DIMM in
# controller 1, channel 0, slot 1; an engineering-sample part whose CAPID4 disables the
# DRAM power meter, DRAM RAPL and the voltage override.
base = cvt_fpga
name = fpga_pmem
cores = 4
threads = 2
engineering_sample = yes
capid = 0x19 0x0 0x0 0x0 0xC0000200 0x0 0x0 0x0 0x0 0x0
dimm = 0 0 0 16 34
dimm = 0 1 0 16 35
dimm = 0 2 0 16 36
dimm = 1 0 0 16 34
dimm = 1 0 1 128 40 persistent
dimm = 1 1 0 16 35
dimm = 1 2 0 16 36
# The caches are given whole: the base's last level follows the machine's processor count.
cache = 1 1 8 64 64
cache = 1 2 8 64 64
cache = 2 3 16 64 1024
cache = 3 3 11 64 8192 package
