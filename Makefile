# Two commands do everything on a fresh machine:
#   make demo   set-up, build, pack the bundled sample report folder and list the archive
#   make test   set-up, build, run every test under Wine
#   make dist   set-up, build the shipped binaries, pack the release zips into $(BUILD)/dist
#   make fuzz   set-up, build, run every fuzzer for FUZZ_SECONDS from a fresh seed
BUILD ?= build
JOBS  ?= $(shell nproc)
FUZZ_SECONDS ?= 600

.PHONY: setup configure build demo test bench dist fuzz clean

setup:
	bash scripts/setup.sh

configure: setup
	cmake -S . -B $(BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	bash scripts/demo.sh $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

dist: configure
	cmake --build $(BUILD) -j $(JOBS) --target dist

fuzz: build
	bash tests/fuzz/run_fuzzers.sh $(BUILD) $(FUZZ_SECONDS)

bench: build
	bash bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD)
