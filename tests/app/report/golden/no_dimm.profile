# One UMB package of two cores without SMT and without any DIMM.
base = umb
name = no_dimm
cores = 2
threads = 1
dimm = none
