# The README's commands: `make run` builds and starts the game, `make test` builds and runs the tests.
# SANITIZE=1 builds with AddressSanitizer and UndefinedBehaviorSanitizer in a separate folder, with clang: the
# compiler of the fuzz targets, whose undefined-behaviour checks also catch a call through a wrong function type.

JOBS ?= $(shell nproc)
ifeq ($(SANITIZE),1)
BUILD ?= build-sanitize
CMAKE_FLAGS += -DTOVRICK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
else
BUILD ?= build
endif

.PHONY: all configure build run test bench fuzz clean playthrough-record

all: build

configure:
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The game's data file is packed into $(BUILD)/dusk_harbor/ by the build. Switches (ARGS) go before "-game": some,
# "-debug" among them, do nothing once a data file has been named.
run: build
	./$(BUILD)/tovrick $(ARGS) -game $(BUILD)/dusk_harbor/data.win

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Each benchmark program runs in turn; the run ends with one table of every ratio, a line each.
bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target benches
	@bash scripts/run-benches.sh $(BUILD)

# The playthrough's kept recording and reference pictures, remade together from its route on purpose (look at the
# new pictures in tests/game/playthrough/reference before keeping them).
playthrough-record: configure
	@cmake --build $(BUILD) -j $(JOBS) --target test_playthrough
	@./$(BUILD)/test_playthrough --gtest_also_run_disabled_tests --gtest_filter=Playthrough.DISABLED_RecordTheRoute

fuzz:
	@bash tests/fuzz/run_fuzz.sh $(CURDIR) $(BUILD)/fuzz -max_total_time=60

clean:
	rm -rf build build-sanitize
