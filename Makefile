# leaf: a thin wrapper over CMake.
BUILD    ?= build
PREFIX   ?= /usr/local
DESTDIR  ?=
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30
BENCH_FLAGS ?=
PACKAGE_BUILD ?= build-package
PACKAGE_PREFIX ?= /usr

# The project's own builds: every test is built, and warnings are errors.
CHECKED = -DLEAF_TESTS=ON -DLEAF_WERROR=ON

.PHONY: all build run test install package deps clean test-sanitize fuzz bench

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The user's first look at the product: leaf paging its own README.
run: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target leaf
	LIBPATH=$(CURDIR)/ $(BUILD)/leaf README.md

deps:
	@sh scripts/install-deps

# Everything is configured and built in the recipe, after deps, so that even
# make -j cannot start the build before what it needs is installed.
test: deps
	cmake -S . -B $(BUILD) $(CHECKED) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# leaf and every test built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) $(CHECKED) -DLEAF_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS)

# Each fuzz target for FUZZ_SECONDS seconds.
fuzz: deps
	sh tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Benchmarks against the system's own tools; BENCH_FLAGS=--quick for a small run.
bench: deps
	$(MAKE) --no-print-directory build
	sh bench/run.sh $(BUILD) $(BENCH_FLAGS)

# leaf finds its help file under the prefix it was built for, so a build
# configured for another prefix is configured again first. DESTDIR stages
# the install in another directory.
install: $(BUILD)/CMakeCache.txt
	grep -qxF 'CMAKE_INSTALL_PREFIX:PATH=$(PREFIX)' $(BUILD)/CMakeCache.txt || \
	  cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD) -j $(JOBS) --target leaf
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD)

# A Debian package of leaf, its help file and its manual page, built for
# PACKAGE_PREFIX in a release build of its own.
package:
	@sh scripts/install-deps package
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DLEAF_TESTS=OFF \
	  -DCMAKE_INSTALL_PREFIX=$(PACKAGE_PREFIX) $(CMAKE_FLAGS)
	cmake --build $(PACKAGE_BUILD) -j $(JOBS) --target package

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(PACKAGE_BUILD)
