# make test: set up, build from scratch and run every test.  make demo: install the demo medium.
# make bench: run the benchmarks (bench/).
BUILD ?= build
PRESET ?= default

.PHONY: all bootstrap configure build test demo bench asan clean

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

asan:
	$(MAKE) test PRESET=asan

demo: build
	scripts/demo $(BUILD)

clean:
	rm -rf build build-asan
