# Front door: `make demo` and `make test` do all the set-up on a fresh machine.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
SANBUILD ?= build-san
DEMO ?= demo

FUZZBUILD ?= build-fuzz
FUZZ_SECONDS ?= 300

.PHONY: all deps build build-san test demo bench fuzz clean install

all: build

deps:
	./scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

build-san: deps
	cmake -S . -B $(SANBUILD) -DCMAKE_BUILD_TYPE=Debug -DZUTRA_SANITIZE=ON
	cmake --build $(SANBUILD) -j $(JOBS)

# Every test, once in the plain build and once under AddressSanitizer and
# UndefinedBehaviorSanitizer.
test: build build-san
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(SANBUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# Unattended export and re-import of the bundled example processor directory,
# worked on a copy so the repository stays as it is.
demo: build
	rm -rf $(DEMO) && mkdir -p $(DEMO) && cp -r examples/orvane $(DEMO)/orvane
	@echo "---- zutra PRETTY EXPORT:orvane ----"
	cd $(DEMO) && ../$(BUILD)/zutra PRETTY EXPORT:orvane
	@echo "---- head of $(DEMO)/orvane/ORVANE.INI ----"
	@head -n 40 $(DEMO)/orvane/ORVANE.INI | tr -d '\r'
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

# Each libFuzzer harness for FUZZ_SECONDS, starting from the seed corpus in
# tests/fuzz/corpus; what it finds new is kept in $(FUZZBUILD)/corpus.
fuzz:
	./scripts/install-deps fuzz
	CXX=clang++ cmake -S . -B $(FUZZBUILD) -DZUTRA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZBUILD) -j $(JOBS)
	for h in import export; do \
	  mkdir -p $(FUZZBUILD)/corpus/$$h && \
	  $(FUZZBUILD)/tests/fuzz/fuzz_$$h -max_total_time=$(FUZZ_SECONDS) -max_len=65536 \
	    $(FUZZBUILD)/corpus/$$h tests/fuzz/corpus/$$h || exit 1; \
	done

install: build
	cmake --install $(BUILD) --prefix $(or $(PREFIX),/usr/local)

clean:
	rm -rf $(BUILD) $(SANBUILD) $(FUZZBUILD) $(DEMO)
