# make test: set up, build from scratch and run every test.  make demo: install the demo medium.
# make bench: run the benchmarks (bench/).  make fuzz: build and run the fuzz targets (fuzz/),
# FUZZ_SECONDS each (default 60).  make faults: the fault tests, the kill test at every point
# of its install.
BUILD ?= build
PRESET ?= default

.PHONY: all bootstrap configure build test faults demo bench asan fuzz clean

all: build

bootstrap:
	scripts/bootstrap

configure: bootstrap
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET)

test: build
	ctest --preset $(PRESET)

faults: build
	KYR_FAULTS_ALL=1 ctest --preset $(PRESET) -R '^Fault'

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
