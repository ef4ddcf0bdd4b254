# The two commands that matter: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# Tests wait on their child processes, sockets and the disk about as long as they compute, so
# twice as many run at once as the build runs jobs.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
export CCACHE_SLOPPINESS := pch_defines,time_macros

# The limit of one test, stretched (like the tests' own waits) by TOVRA_TEST_TIME_SCALE, a number
# from 1 to 50 that a slow or loaded machine sets.
TEST_TIMEOUT ?= $(shell awk -v s="$${TOVRA_TEST_TIME_SCALE:-1}" 'BEGIN { if (s !~ /^[0-9]+([.][0-9]+)?$$/ || s < 1) s = 1; \
  if (s > 50) s = 50; printf "%d", 300 * s }')

.PHONY: all deps configure build test test-shuffled run bench tools clean install sanitize fuzz

all: build

deps:
	@scripts/install-deps

# Options for a new build folder (CI's: -DTOVRA_TEST_BUILD=ON).
CMAKE_OPTIONS ?=

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_OPTIONS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	scripts/run-tests $(BUILD_DIR) $(TEST_JOBS) $(TEST_TIMEOUT)

# Every test executable once, as one process running its tests in a random order: no test may
# depend on another having run, or on state another left behind. Once, without retries.
test-shuffled: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(TEST_JOBS) --timeout $(TEST_TIMEOUT) -L shuffled

run: build
	@if [ -x $(BUILD_DIR)/bin/tovranotes ]; then $(BUILD_DIR)/bin/tovranotes; \
	else echo "The application is not built yet."; exit 1; fi

bench: configure
	cmake --build $(BUILD_DIR) --target benchmarks -j $(JOBS)

# The programs for trying things by hand (fake-services, fake-browser, soak-sync, seal-note-for).
tools: configure
	cmake --build $(BUILD_DIR) --target tools -j $(JOBS)

# Registers the built application as the desktop's handler of tovranotes: links.
install: build
	@mkdir -p $(HOME)/.local/share/applications
	sed 's|^Exec=tovranotes|Exec=$(CURDIR)/$(BUILD_DIR)/bin/tovranotes|' packaging/tovranotes.desktop \
	  > $(HOME)/.local/share/applications/tovranotes.desktop
	@if command -v xdg-mime >/dev/null; then xdg-mime default tovranotes.desktop x-scheme-handler/tovranotes; \
	else echo "xdg-mime (xdg-utils) is missing: tovranotes: links aren't registered."; fi
	@# Sealed notes (*.tovraseal) as a file type of the user's MIME database, opened by TovraNotes.
	@mkdir -p $(HOME)/.local/share/mime/packages
	install -m 0644 packaging/tovranotes-sealed-note.xml $(HOME)/.local/share/mime/packages/tovranotes-sealed-note.xml
	@if command -v update-mime-database >/dev/null; then update-mime-database $(HOME)/.local/share/mime; \
	else echo "update-mime-database (shared-mime-info) is missing: .tovraseal files aren't recognised."; fi
	@if command -v xdg-mime >/dev/null; then xdg-mime default tovranotes.desktop application/x-tovranotes-sealed-note; fi
	@# Quick unlock asks polkit for the login password under this action.
	@if [ "$$(id -u)" = 0 ]; then install -D -m 0644 packaging/org.tovranotes.quick-unlock.policy \
	  /usr/share/polkit-1/actions/org.tovranotes.quick-unlock.policy; \
	else sudo install -D -m 0644 packaging/org.tovranotes.quick-unlock.policy \
	  /usr/share/polkit-1/actions/org.tovranotes.quick-unlock.policy; fi

clean:
	rm -rf $(BUILD_DIR)

# A Debug tree under AddressSanitizer and UndefinedBehaviorSanitizer, running the whole suite.
# Only third-party leaks are suppressed, in scripts/sanitizer-suppressions.txt.
SANITIZE_DIR ?= build-sanitize
SANITIZE_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
sanitize: deps
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_FLAGS_DEBUG="-g1 $(SANITIZE_FLAGS)" -DCMAKE_CXX_FLAGS_DEBUG="-g1 $(SANITIZE_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$(SANITIZE_FLAGS)"
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	@# The web engine's own code frees some of its objects through a base of another size, which
	@# ASan reports as a type mismatch inside libQt6WebEngineCore; that check can't be scoped to it.
	cd $(SANITIZE_DIR) && \
	  ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:check_initialization_order=1:new_delete_type_mismatch=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/sanitizer-suppressions.txt:print_suppressions=0 \
	  ctest --output-on-failure -j $(JOBS) --timeout 900

# libFuzzer targets built with clang in their own tree, each run for FUZZ_SECONDS from the
# seeds the tests keep; a finding is left in $(FUZZ_DIR)/findings/ and fails the run.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_FLAGS := -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
fuzz: deps
	@scripts/install-deps --fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRA_FUZZ=ON \
	  -DCMAKE_C_FLAGS="$(FUZZ_FLAGS)" -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzzers
	scripts/run-fuzzers $(FUZZ_DIR) $(FUZZ_SECONDS) $(JOBS)
