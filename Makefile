# The two commands of the README, and the rest of the project's entry points.
#   make run    builds the game and starts it (on a virtual X server when there is no display)
#   make test   installs what is missing, runs a short libFuzzer pass over the data-stream reader,
#               then builds and runs the whole suite, then the Windows build's under Wine, then the
#               browser build's under node and in headless Chromium, then again under ASan+UBSan+LSan;
#               the streams' thread test under ThreadSanitizer after the first pass
#   make windows  cross-builds the Windows programs and their zip into build-windows/
#   make web      builds the browser's page into build-web/site/; make run-web serves it
# The build folders the targets make; `make clean` removes them all. The bench and fuzz scripts
# take theirs from the environment.
BUILD      ?= build
ASAN_BUILD ?= build-asan
export TSAN_BUILD ?= $(CURDIR)/build-tsan
WINDOWS_BUILD ?= build-windows
WEB_BUILD  ?= build-web
export BENCH_BUILD ?= $(CURDIR)/build-bench
export FUZZ_BUILD ?= $(CURDIR)/build-fuzz
JOBS       ?= $(shell nproc)
# The order of the GoogleTest cases in the whole-program runs of the test passes: shuffled with
# this seed, the same on every run so that a failure repeats; TEST_SEED=N tries another order.
TEST_SEED  ?= 15
export GTEST_RANDOM_SEED := $(TEST_SEED)
SAY_SEED   := @echo "GoogleTest cases shuffled with seed $(TEST_SEED) (TEST_SEED=N for another order)"
CMAKE_GEN  := -G Ninja
# $(call CMAKE_CROSS,FOLDER,TOOLCHAIN): configures a cross build in FOLDER with cmake/TOOLCHAIN,
# Release, its cross-system checks beside the Linux build in $(BUILD).
CMAKE_CROSS = cmake -S . -B $(1) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/$(2) -DBP_LINUX_BUILD=$(CURDIR)/$(BUILD) >/dev/null

.PHONY: deps build build-asan run test test-fast test-asan test-tsan test-fuzz test-windows windows bench fuzz \
        soak clean web run-web test-web

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	@cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DBP_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

run: build
	@scripts/run-game $(BUILD)/bin/blockpuzzle

test-fast: build
	$(SAY_SEED)
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: build-asan
	$(SAY_SEED)
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The Windows build (mingw-w64, programs linked statically), tested under Wine. Its cross-system
# checks run beside the Linux build in $(BUILD).
windows: deps
	@$(call CMAKE_CROSS,$(WINDOWS_BUILD),mingw-w64-x86_64.cmake)
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	@scripts/package-windows $(WINDOWS_BUILD)

test-windows: build windows
	$(SAY_SEED)
	@ctest --test-dir $(WINDOWS_BUILD) --output-on-failure -j $(JOBS)

# The browser build (Emscripten, wasm32): the page in $(WEB_BUILD)/site/, the test programs run
# under node, the page tested in headless Chromium. Its cross-system checks run beside the Linux
# build in $(BUILD).
web: deps
	@$(call CMAKE_CROSS,$(WEB_BUILD),emscripten.cmake)
	@cmake --build $(WEB_BUILD) -j $(JOBS)

run-web: web
	@scripts/run-web $(WEB_BUILD)/site

test-web: build web
	$(SAY_SEED)
	@ctest --test-dir $(WEB_BUILD) --output-on-failure -j $(JOBS)

# A bounded libFuzzer run: the seed corpus is replayed first, then 60,000 new inputs from a fixed
# seed, the same amount of search on any machine. The open-ended search is `make fuzz`.
test-fuzz: deps
	@FUZZ_RUNS=60000 FUZZ_SEED=1 scripts/fuzz

# The stream tests under ThreadSanitizer, the test of streams on several threads (a race fails):
# the platform core, the data streams and one test program, about 30 s of a 2-core machine.
test-tsan: deps
	@JOBS=$(JOBS) scripts/tsan-threads

# The fuzz pass comes first so that CTest's summary closes the output. The passes run one
# after another even under `make -j`.
test: deps
	@$(MAKE) --no-print-directory test-fuzz
	@$(MAKE) --no-print-directory test-fast
	@$(MAKE) --no-print-directory test-tsan
	@$(MAKE) --no-print-directory test-windows
	@$(MAKE) --no-print-directory test-web
	@$(MAKE) --no-print-directory test-asan

bench: deps
	@scripts/bench

fuzz: deps
	@scripts/fuzz

soak: build
	@scripts/soak $(BUILD)/bin/blockpuzzle

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(WINDOWS_BUILD) $(WEB_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
