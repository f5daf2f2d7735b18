# make test: set up, build from scratch and run every test.  make demo: install the demo medium.
BUILD ?= build
PRESET ?= default

.PHONY: all bootstrap configure build test demo asan clean

all: build

bootstrap:
	scripts/bootstrap

configure: bootstrap
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET)

test: build
	ctest --preset $(PRESET)

asan:
	$(MAKE) test PRESET=asan

demo: build
	scripts/demo $(BUILD)

clean:
	rm -rf build build-asan
