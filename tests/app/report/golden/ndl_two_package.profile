# Two NDL packages of six cores with two thread slots; each package has a persistent
# DIMM in controller 0, channel 0, slot 1.
base = ndl
name = ndl_two_package
packages = 2
cores = 6
threads = 2
bus_numbers = 0x00 0x15 0x2a 0x3f 0x7e 0x7f
bus_numbers = 0x80 0x95 0xaa 0xbf 0xfe 0xff
# The caches are given whole: the base's last level follows the machine's processor count.
cache = 1 1 8 64 64
cache = 1 2 8 64 64
cache = 2 3 20 64 1024
cache = 3 3 12 64 12288 package
