# One UMB package of two cores without SMT and without any DIMM.
base = umb
name = no_dimm
cores = 2
threads = 1
dimm = none
# The caches are given whole: the base's last level follows the machine's processor count.
cache = 1 1 8 64 64
cache = 1 2 8 64 64
cache = 2 3 16 64 1024
cache = 3 3 11 64 4096 package
