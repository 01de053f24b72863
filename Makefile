# Thin wrapper around CMake: `make run` builds and starts the program, `make test` builds
# and runs every test. Build trees live in build/ (and build-sanitize/ for the sanitizer run).

BUILD      ?= build
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=
# CI treats warnings as errors.
ifneq ($(CI),)
CMAKE_ARGS += -DLABELCONV_WERROR=ON
endif

.PHONY: all build run test test-sanitize install clean bench

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/labelconv

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize:
	$(MAKE) test BUILD=build-sanitize CMAKE_ARGS="$(CMAKE_ARGS) -DLABELCONV_SANITIZE=ON"

install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

# Converting against copying, and the memory and CPU figures: a release build of its own
# in build-bench/, never part of `make test`. BENCH_ARGS passes options to the bench
# (--pairs N, --many N, --cap SECONDS, --only LIST, ...; `BENCH_ARGS=--help` lists them).
BENCH_BUILD ?= build-bench
BENCH_ARGS  ?=
bench:
	cmake -S bench -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target labelconv_bench
	./$(BENCH_BUILD)/labelconv_bench --work $(BENCH_BUILD)/work $(BENCH_ARGS)

clean:
	rm -rf build build-sanitize $(BENCH_BUILD)
