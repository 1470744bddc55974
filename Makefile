# Two commands do everything on a fresh machine:
#   make demo   set-up, build, pack the bundled sample report folder and list the archive
#   make test   set-up, build, run every test under Wine
#   make dist   set-up, build the shipped binaries, pack the release zips into $(BUILD)/dist
BUILD ?= build
JOBS  ?= $(shell nproc)

.PHONY: setup configure build demo test bench dist clean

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

bench: build
	bash bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD)
