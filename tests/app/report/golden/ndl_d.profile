# One NDL_D package of ten cores: the inventory lists its turbo ratio bins on two rows.
base = ndl_d
name = ndl_d_ten
cores = 10
threads = 2
