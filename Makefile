# The two commands that matter: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime

.PHONY: all deps configure build test run bench clean install

all: build

deps:
	@scripts/install-deps

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 300

run: build
	@if [ -x $(BUILD_DIR)/bin/tovranotes ]; then $(BUILD_DIR)/bin/tovranotes; \
	else echo "The application is not built yet."; exit 1; fi

bench: build

# Registers the built application as the desktop's handler of tovranotes: links.
install: build
	@mkdir -p $(HOME)/.local/share/applications
	sed 's|^Exec=tovranotes|Exec=$(CURDIR)/$(BUILD_DIR)/bin/tovranotes|' packaging/tovranotes.desktop \
	  > $(HOME)/.local/share/applications/tovranotes.desktop
	@if command -v xdg-mime >/dev/null; then xdg-mime default tovranotes.desktop x-scheme-handler/tovranotes; \
	else echo "xdg-mime (xdg-utils) is missing: tovranotes: links aren't registered."; fi

clean:
	rm -rf $(BUILD_DIR)
