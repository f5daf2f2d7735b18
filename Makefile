# make test: set up, build from scratch and run every test.  make demo: install the demo medium.
# make bench: run the benchmarks (bench/).  make fuzz: build and run the fuzz targets (fuzz/),
# FUZZ_SECONDS each (default 60).
BUILD ?= build
PRESET ?= default

.PHONY: all bootstrap configure build test demo bench asan fuzz clean

all: build

bootstrap:
	scripts/bootstrap

configure: bootstrap
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET)

test: build
	ctest --preset $(PRESET)

bench: build
	scripts/bootstrap --bench
	bench/run $(BUILD)

fuzz:
	scripts/bootstrap --fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz
	fuzz/run build-fuzz

asan:
	$(MAKE) test PRESET=asan

demo: build
	scripts/demo $(BUILD)

clean:
	rm -rf build build-asan build-fuzz
