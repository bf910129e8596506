# Front door: `make demo` and `make test` do all the set-up on a fresh machine.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
SANBUILD ?= build-san
RELBUILD ?= build-release
DEMO ?= demo

FUZZBUILD ?= build-fuzz
# Seconds per fuzz harness: `make fuzz`, and the short run in `make test`
# and `make reliability`.
FUZZ_SECONDS ?= 300
TEST_FUZZ_SECONDS ?= 30
# Fuzz worker processes in all, shared out between the two harnesses: every
# core for `make fuzz`, one per harness for the short run.
FUZZ_JOBS ?= $(JOBS)
TEST_FUZZ_JOBS ?= 2

.PHONY: all deps deps-test deps-package build build-san build-fuzz build-release test reliability demo bench fuzz clean \
	install package

all: build

# What building needs (deps), and what the tests need besides (deps-test):
# `make build`, `make install` and `make demo` get by with the first.
deps:
	./scripts/install-deps build

deps-test:
	./scripts/install-deps test

deps-package:
	./scripts/install-deps package

# Warnings are errors in every build made here (ZUTRA_WERROR).
build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUTRA_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)

build-san: deps-test
	cmake -S . -B $(SANBUILD) -DCMAKE_BUILD_TYPE=Debug -DZUTRA_SANITIZE=ON -DZUTRA_WERROR=ON
	cmake --build $(SANBUILD) -j $(JOBS)

# The build a packager makes: -O3, no debug information. The optimiser
# sees more here and warns about other things than in the other builds.
# MAINTAINER="Name <address>" names the packager in the .deb.
build-release: deps
	cmake -S . -B $(RELBUILD) -DCMAKE_BUILD_TYPE=Release -DZUTRA_WERROR=ON \
	  $(if $(MAINTAINER),"-DZUTRA_MAINTAINER=$(MAINTAINER)")
	cmake --build $(RELBUILD) -j $(JOBS)

# The libFuzzer harnesses (clang, with AddressSanitizer and
# UndefinedBehaviorSanitizer).
build-fuzz: deps-test
	CXX=clang++ cmake -S . -B $(FUZZBUILD) -DZUTRA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUTRA_WERROR=ON
	cmake --build $(FUZZBUILD) -j $(JOBS)

# Every test in the plain build, under AddressSanitizer and
# UndefinedBehaviorSanitizer, and in the release build; then each fuzz
# harness for TEST_FUZZ_SECONDS.
# The package check (scripts/check-package) is one of the tests.
test: deps-test build build-san build-fuzz build-release
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)
	cd $(SANBUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure --no-tests=error -j $(JOBS)
	cd $(RELBUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)
	FUZZ_JOBS=$(TEST_FUZZ_JOBS) ./scripts/fuzz $(FUZZBUILD) $(TEST_FUZZ_SECONDS)

# Hostile input, faults, crashes, signals and concurrent runs: the
# reliability tests in both builds (they print their figures), then each
# fuzz harness for TEST_FUZZ_SECONDS.
reliability: deps-test build build-san build-fuzz
	cd $(BUILD) && ./tests/zutra_tests --gtest_filter='Reliability*'
	cd $(SANBUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ./tests/zutra_tests --gtest_filter='Reliability*'
	FUZZ_JOBS=$(TEST_FUZZ_JOBS) ./scripts/fuzz $(FUZZBUILD) $(TEST_FUZZ_SECONDS)

# Unattended export and re-import of the bundled example processor directory,
# worked on a copy so the repository stays as it is.
demo: build
	rm -rf $(DEMO) && mkdir -p $(DEMO) && cp -r examples/orvane $(DEMO)/orvane
	@echo "---- zutra PRETTY EXPORT:orvane ----"
	cd $(DEMO) && ../$(BUILD)/zutra PRETTY EXPORT:orvane
	@echo "---- head of $(DEMO)/orvane/ORVANE.INI ----"
	@head -n 40 $(DEMO)/orvane/ORVANE.INI | tr -d '\r'
	@echo "---- the sections of $(DEMO)/orvane/ORVANE.INI ----"
	@grep -a '^\[' $(DEMO)/orvane/ORVANE.INI | tr -d '\r' | paste -sd ' '
	@echo "---- edit: a new origin line 1 and a key the section does not know ----"
	sed -i 's/^\(Origin  1 *=\).*/\1"Edited by the ZUTRA demo"\r/; /^\[Origin lines\]/a Colour=blue\r' $(DEMO)/orvane/ORVANE.INI
	@echo "---- zutra IMPORT:orvane (section searches left out) ----"
	@cd $(DEMO) && { ../$(BUILD)/zutra IMPORT:orvane; echo "exit code $$?"; } | grep -v '^Searching'
	@echo "---- $(DEMO)/ZUTRA.LOG ----"
	@tr -d '\r' < $(DEMO)/ZUTRA.LOG
	@echo "---- $(DEMO)/orvane: SETUP.BRV is the previous SETUP.ORV ----"
	@ls -l $(DEMO)/orvane

# Benchmark of unattended export and import at 1,000, 10,000 and 65,536
# records per record file, beside cat, cp and the inih parser; not part of
# `make test`. ZUTRA_BENCH_RUNS, ZUTRA_BENCH_SIZES: see bench/bench.cpp.
bench:
	./scripts/install-deps bench
	$(MAKE) build
	cmake --build $(BUILD) --target zutra_bench -j $(JOBS)
	./$(BUILD)/bench/zutra_bench

# Each libFuzzer harness for FUZZ_SECONDS, side by side, in FUZZ_JOBS worker
# processes in all, starting from the seed corpus in tests/fuzz/corpus; what
# they find new is kept in $(FUZZBUILD)/corpus, faults in
# $(FUZZBUILD)/artifacts. FUZZ_RUNS=N ends each harness after N executions
# (with FUZZ_SECONDS=0, only then). The seed corpus is written by
# $(FUZZBUILD)/tests/fuzz/fuzz_make_seeds.
fuzz: build-fuzz
	FUZZ_JOBS=$(FUZZ_JOBS) ./scripts/fuzz $(FUZZBUILD) $(FUZZ_SECONDS) keep

install: build
	cmake --install $(BUILD) --prefix $(or $(PREFIX),/usr/local)

# $(RELBUILD)/zutra_<version>_<arch>.deb: both programs, stripped, and the
# manual pages, under /usr.
package: deps-package build-release
	cd $(RELBUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(SANBUILD) $(RELBUILD) $(FUZZBUILD) $(DEMO)
