# make        build everything into build/
# make test   install what is missing, build, run every test
# make run    install what is missing, build only the program, start it (under Xvfb without a display)
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build program test fuzz sanitize run clean

all: build

deps:
	@scripts/install-deps

# Configured once; afterwards the build itself re-runs CMake when a CMake file or a globbed
# folder changes.
configure: deps
	@[ -f $(BUILD_DIR)/build.ninja ] || cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The program, what it embeds and the child that draws SVG pictures, without the tests and benchmarks.
program: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target quirevane quirevane-svg-draw

# Every stage runs even when an earlier one fails, so one red stage hides nothing after it.
test: build
	@status=0; \
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) || status=1; \
	$(MAKE) --no-print-directory fuzz || status=1; \
	$(MAKE) --no-print-directory sanitize || status=1; \
	exit $$status

# The fuzz targets in their own build (g++, sanitizers, coverage), each run for a bounded time.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 45
fuzz: deps
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ \
		-DQUIREVANE_FUZZ=ON -DQUIREVANE_FUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets
	@ctest --test-dir $(FUZZ_DIR) --output-on-failure -L fuzz -j $(JOBS)

# The URL road's stress test, built alone under ThreadSanitizer (build-thread/) and under
# AddressSanitizer (build-address/); any report fails it. SANITIZE_RUNS=20 for a longer run.
SANITIZE_RUNS ?= 2
sanitize: deps
	@for kind in thread address; do \
		cmake -S . -B build-$$kind -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIREVANE_SANITIZE=$$kind >/dev/null && \
		cmake --build build-$$kind -j $(JOBS) --target url_road_stress_tests && \
		QUIREVANE_STRESS_RUNS=$(SANITIZE_RUNS) \
			TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/test-support/thread-sanitizer.supp" \
			ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
			ctest --test-dir build-$$kind --output-on-failure -L url_road_stress || exit 1; \
	done

run: program
	@scripts/run $(BUILD_DIR)/bin/quirevane

clean:
	rm -rf $(BUILD_DIR)
