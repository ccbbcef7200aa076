# make        build everything into build/
# make test   install what is missing, build, run every test
# make run    install what is missing, build only the program, start it (under Xvfb without a display)
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build program test run clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The program and what it embeds, without the tests and benchmarks.
program: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target quirevane

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

run: program
	@scripts/run $(BUILD_DIR)/bin/quirevane

clean:
	rm -rf $(BUILD_DIR)
