# The two everyday commands: `make run` (demo) and `make test` (whole suite).
# Both install what is missing first, then configure and build with CMake/Ninja.

BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
CMAKE_ARGS ?=
# Without a display, window programs run under a virtual X server. It must not
# reset when its last client leaves: a test that closes its window while the
# next one opens would find no display.
XRUN := $(if $(DISPLAY),,xvfb-run -a -s "-screen 0 1600x1000x24 -noreset")

.PHONY: all deps configure build test run bench idle fuzz clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && $(XRUN) ctest --output-on-failure -j $(JOBS)

run: build
ifeq ($(DISPLAY),)
	$(XRUN) $(BUILD_DIR)/examples/demo/mosaro_demo --frames 120 --screenshot $(BUILD_DIR)/demo.png
	@echo "No display: the demo ran under Xvfb; its last frame is in $(BUILD_DIR)/demo.png"
else
	$(BUILD_DIR)/examples/demo/mosaro_demo
endif

bench: build
	@for b in $(BUILD_DIR)/bench/*_bench; do echo "== $$b"; $(XRUN) $$b; done

# The demo left idle in on-demand mode for 10 s: its processor use (goal below
# 0.5% of one core) and how soon a result from another thread is shown.
idle: build
	$(XRUN) $(BUILD_DIR)/bench/idle_bench

# libFuzzer targets need clang; they are never part of `make test`.
fuzz: deps
	@cmake -S . -B $(BUILD_DIR)-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DMOSARO_BUILD_FUZZ=ON -DMOSARO_BUILD_TESTS=OFF -DMOSARO_BUILD_BENCH=OFF -DMOSARO_BUILD_EXAMPLES=OFF >/dev/null
	@cmake --build $(BUILD_DIR)-fuzz -j $(JOBS)
	@echo "Fuzz targets are in $(BUILD_DIR)-fuzz/fuzz/ (run one with a corpus folder, e.g. fuzz/corpus/json)"

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-fuzz
