# Thin wrapper around CMake: `make run` builds and starts the program, `make test` builds
# and runs every test. Build trees live in build/ (and build-sanitize/ for the sanitizer run).

BUILD      ?= build
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=
# CI treats warnings as errors.
ifneq ($(CI),)
CMAKE_ARGS += -DLABELCONV_WERROR=ON
endif

.PHONY: all build run test test-sanitize install clean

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

clean:
	rm -rf build build-sanitize
