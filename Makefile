# The commands a newcomer runs. Each that builds installs what the machine lacks first.
PRESET ?= $(if $(CI),ci,dev)
JOBS ?= $(shell nproc)

.PHONY: deps build test fuzz bench demo format clean

deps:
	@bash scripts/install-deps

build: deps
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	@ctest --preset $(PRESET) -j $(JOBS)
	@if [ -d build/$(PRESET)/fuzz ]; then bash scripts/run-fuzzers build/$(PRESET)/fuzz; fi

# The demo keeps its output (the store, the screens' pictures and the
# library's full log) in build/<preset>/demo-output, the folder its build
# fixes; render-sample is built with it, to draw the view layer's sample screen.
demo: deps
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS) --target tq-demo render-sample
	@build/$(PRESET)/apps/demo/tq-demo

# The fuzz targets, each run briefly over its seeds (make test runs them too).
fuzz: build
	@bash scripts/run-fuzzers build/$(PRESET)/fuzz

bench: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)
	@bash scripts/run-benchmarks build/release/bench

format:
	@git ls-files '*.h' '*.cpp' | xargs clang-format -i

clean:
	@rm -rf build
