# The two commands of the README: `make run` and `make test`.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
RUN_ARGS ?= -ct 5 -cp 100 -mon -t 10

.PHONY: all build run test packages format-check local-names test-fast test-asan test-tsan clean

# Each recipe runs its builds in parallel itself; the steps of `make test` go in order.
.NOTPARALLEL:

all: build

# The program alone needs no test library: the tests and benchmarks are configured where they
# are asked for (a build folder keeps what it was last configured with).
CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
TEST_CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOR_TESTS=ON -DZOR_BENCH=ON >/dev/null

build:
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS)

# Builds the program and runs the main job on the simulated server.
run:
	@$(CURDIR)/.ci/packages run
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target zor-sim zor_usage
	cd $(BUILD) && ./zor-sim $(RUN_ARGS)

# Builds and runs every test in three passes, after the format check and the scan of file-local
# names: the optimised build runs the loads and the black-box runs of the programs (and builds
# the benchmarks); the sanitizer build runs the unit and load tests, each test program once; the
# thread-checked build runs the front end's threaded tests, one program once. A skipped test
# fails any pass.
CTEST = $(CURDIR)/.ci/ctest-strict

test: packages format-check local-names test-fast test-asan test-tsan

# What the build and the tests need from the machine, installed when missing (.ci/packages).
packages:
	@$(CURDIR)/.ci/packages test

# Every source must already be in the project's format (clang-format 14's): git's tracked ones,
# or those found in a copy without git (.ci/format-check).
format-check:
	@$(CURDIR)/.ci/format-check

# No two files of one target give one file-local name to two things: sources compile in batches.
local-names:
	$(TEST_CONFIGURE)
	@$(CURDIR)/.ci/local-name-clashes $(BUILD)

test-fast:
	$(TEST_CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target optimized_pass
	cd $(BUILD) && $(CTEST) -j $(JOBS) --output-on-failure -L 'load|blackbox'

test-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZOR_SANITIZE=ON -DZOR_TESTS=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target sanitizer_pass
	cd $(ASAN_BUILD) && $(CTEST) -j $(JOBS) --output-on-failure -L 'unit|load'

test-tsan:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZOR_SANITIZE_THREADS=ON -DZOR_TESTS=ON >/dev/null
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target test_threads
	cd $(TSAN_BUILD) && $(CTEST) --output-on-failure -L threads

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
