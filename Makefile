# make        build everything into build/
# make test   install what is missing, build, run every test
# make run    install what is missing, build, start the program (under Xvfb without a display)
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test run clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

run: build
	@scripts/run $(BUILD_DIR)/bin/quirevane

clean:
	rm -rf $(BUILD_DIR)
