# One NDL_D package of ten cores: the inventory lists its turbo ratio bins on two rows.
base = ndl_d
name = ndl_d_ten
cores = 10
threads = 2
# The caches are given whole: the base's last level follows the machine's processor count.
cache = 1 1 8 64 64
cache = 1 2 8 64 64
cache = 2 3 20 64 1024
cache = 3 3 12 64 20480 package
