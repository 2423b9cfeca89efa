# The two commands of the README, and a few more.
#   make demo    install what is missing, build, run every plug-in on the sample photos
#   make check   install what is missing, build and run every test (plain, sanitizers, fuzz)
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
PREFIX ?= $(CURDIR)/prefix
FUZZ_SECONDS ?= 4
CTEST_FLAGS ?= --output-on-failure -j $(JOBS) --timeout 600
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
                LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0 \
                UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: all deps build demo check test asan fuzz fuzz-build bench clean package

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELO_WERROR=ON

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

package: build
	cmake --build $(BUILD) --target package

demo: build
	cmake --install $(BUILD) --prefix $(PREFIX) >/dev/null
	scripts/demo $(PREFIX) out

test: build
	cd $(BUILD) && ../scripts/run-under-xvfb ctest $(CTEST_FLAGS)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELO_WERROR=ON -DKELO_SANITIZE=ON

asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && $(SANITIZER_ENV) ../scripts/run-under-xvfb ctest $(CTEST_FLAGS)

$(FUZZ_BUILD)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELO_FUZZ=ON

fuzz-build: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target kelo-fuzzers

# make fuzz FUZZ_SECONDS=600 runs every fuzz target for that long.
fuzz: fuzz-build
	scripts/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS)

check: test asan
	$(MAKE) fuzz FUZZ_SECONDS=$(FUZZ_SECONDS)

bench: deps
	bench/run

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(PREFIX) out
