# The two commands of the README: `make run` and `make test`.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
RUN_ARGS ?= -ct 5 -cp 100 -mon -t 10

.PHONY: all build run test test-fast test-asan clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Builds everything and runs the main job on the simulated server.
run: build
	cd $(BUILD) && ./zor-sim $(RUN_ARGS)

# Builds and runs every test: the normal build, then the unit tests under the sanitizers
# (each test program once). A skipped test fails either pass.
CTEST = $(CURDIR)/.ci/ctest-strict

test: test-fast test-asan

test-fast: build
	cd $(BUILD) && $(CTEST) -j $(JOBS) --output-on-failure

test-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZOR_SANITIZE=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target unit_tests
	cd $(ASAN_BUILD) && $(CTEST) -j $(JOBS) --output-on-failure -L unit

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)

