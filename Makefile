# Thin wrapper around CMake. The build trees:
#   build/          `make run` (the program alone) and `make test` (everything, every test)
#   build-release/  an optimised build for `make install` and `make deb`, without tests
#   build-sanitize/ `make test-sanitize`;  build-bench/ `make bench`
# HACKING.md tells what each target does.

BUILD      ?= build
RELEASE    ?= build-release
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX     ?= /usr/local
CMAKE_ARGS ?=
# CI treats warnings as errors.
ifneq ($(CI),)
CMAKE_ARGS += -DLABELCONV_WERROR=ON
endif

.PHONY: all build run test test-sanitize release install uninstall deb clean bench

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# quiet_build TREE, CONFIGURE ARGUMENTS, TARGETS, PRODUCT: configures TREE when it has
# no cache yet and builds TARGETS in it, keeping what CMake and the compiler print in
# TREE/quiet_build.log. That text is shown only when the build fails or when it did
# work (compiled, linked, generated or configured something), so that a build with
# nothing to do prints nothing. While PRODUCT is not there yet, one line says first
# that the build has begun (a first build takes a minute or more).
define quiet_build
	@log=$(1)/quiet_build.log; mkdir -p $(1); : > $$log; \
	[ -e $(4) ] || echo "building $(4) (log: $$log)..."; \
	if [ ! -f $(1)/CMakeCache.txt ]; then \
	  cmake -S . -B $(1) $(2) >> $$log 2>&1 || { cat $$log; exit 1; }; \
	fi; \
	cmake --build $(1) -j $(JOBS) --target $(3) >> $$log 2>&1 || { cat $$log; exit 1; }; \
	if grep -qE 'Building|Linking|Generating|Re-running CMake|Configuring done' $$log; then \
	  grep -vE '^(g?make\[[0-9]+\]: |\[ *[0-9]+%\] Built target )' $$log; \
	fi
endef

# The program alone, then the program: no test is built, and an up-to-date build says
# nothing before the dialogue starts.
run:
	$(call quiet_build,$(BUILD),$(CMAKE_ARGS),labelconv,$(BUILD)/labelconv)
	@./$(BUILD)/labelconv

# Every test, then each reason a test skipped for, with how many skipped for it (ctest
# itself prints only "Skipped"); the status is ctest's.
test: build
	@cd $(BUILD) && status=0; ctest --output-on-failure -j $(JOBS) || status=$$?; \
	grep -h -A1 ': Skipped$$' Testing/Temporary/LastTest.log 2>/dev/null \
	  | grep -vE ': Skipped$$|^--$$' | sort | uniq -c | sort -rn \
	  | sed 's/^ *\([0-9]*\) /skipped \1: /'; \
	exit $$status

test-sanitize:
	$(MAKE) test BUILD=build-sanitize CMAKE_ARGS="$(CMAKE_ARGS) -DLABELCONV_SANITIZE=ON"

# An optimised program and what goes with it, and nothing else: no test, no tool. Built
# as Debian builds its packages: -O2, fortified, with read-only relocations bound at start.
RELEASE_ARGS = -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG -D_FORTIFY_SOURCE=2 -fstack-protector-strong" \
  "-DCMAKE_EXE_LINKER_FLAGS=-Wl,-z,relro,-z,now" $(CMAKE_ARGS)
release:
	$(call quiet_build,$(RELEASE),$(RELEASE_ARGS),labelconv labelconv_docs,$(RELEASE)/labelconv)

# Into PREFIX (default /usr/local), under DESTDIR when given: bin/labelconv, the manual
# page, the bash completion, and share/doc/labelconv/ with the examples. What was
# installed is listed, under DESTDIR, in build-release/installed_files.txt, which `make
# uninstall` reads (cpack, for `make deb`, writes install_manifest.txt anew).
install: release
	DESTDIR="$(DESTDIR)" cmake --install $(RELEASE) --prefix "$(PREFIX)"
	sed 's|^|$(DESTDIR)|' $(RELEASE)/install_manifest.txt > $(RELEASE)/installed_files.txt

uninstall:
	@manifest=$(RELEASE)/installed_files.txt; \
	if [ ! -f $$manifest ]; then echo "nothing to uninstall: $$manifest is missing"; exit 1; fi; \
	while IFS= read -r file || [ -n "$$file" ]; do rm -fv "$$file"; done < $$manifest; \
	sed -n 's|\(/doc/labelconv\)/.*|\1|p' $$manifest | sort -u | while IFS= read -r dir; do \
	  [ -d "$$dir" ] && find "$$dir" -depth -type d -empty -delete; true; \
	done; \
	rm -f $$manifest

# build/labelconv_VERSION_ARCH.deb, installing into /usr (needs dpkg-dev for the
# package's dependencies).
deb: release
	rm -rf $(RELEASE)/packages $(BUILD)/labelconv_*.deb
	cd $(RELEASE) && cpack -G DEB -B packages > packages.log 2>&1 || { cat packages.log; exit 1; }
	mkdir -p $(BUILD)
	cp $(RELEASE)/packages/labelconv_*.deb $(BUILD)/
	@ls $(BUILD)/labelconv_*.deb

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
	rm -rf build build-sanitize $(RELEASE) $(BENCH_BUILD)
