# Convenience wrappers; see README.md.
BUILD_DIR ?= build
TEST_BUILD_DIR ?= build-test
JOBS ?= $(shell nproc)

# Let ccache reuse objects between clones of the repository at different paths.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: deps model configure build run test bench format clean check-layers package

deps:
	@bash scripts/install-deps

# devcloud's cut-out model, fetched once into the user's cache (devcloud uses GrabCut without it).
model:
	@bash scripts/fetch-cutout-model

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMORA_BUILD_TESTS=OFF >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# A .deb of what `cmake --install` puts in place (CPack; see README).
package: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target tamora
	@cd $(BUILD_DIR) && cpack -G DEB

run: build model
	@bash scripts/run-app $(BUILD_DIR)

test: deps model
	@python3 scripts/check-layers
	@cmake -S . -B $(TEST_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAMORA_SANITIZE=ON -DTAMORA_WERROR=ON -DTAMORA_BUILD_TESTS=ON >/dev/null
	@cmake --build $(TEST_BUILD_DIR) -j $(JOBS)
	@cd $(TEST_BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# Tests are configured (not built) so the benches that run against devcloud get the tests' fixture.
BENCHES := $(patsubst bench/%.cpp,%,$(wildcard bench/bench_*.cpp))
bench: deps model
	@cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAMORA_BUILD_TESTS=ON -DTAMORA_BUILD_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS) --target tamora devcloud bare_gif_window $(BENCHES)
	@for b in build-bench/bench/bench_*; do [ -x "$$b" ] && "$$b"; done
	@bash bench/pet_idle_cost.sh build-bench/src/tamora

check-layers:
	@python3 scripts/check-layers

format:
	@find src tests devcloud bench tools -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	@rm -rf $(BUILD_DIR) $(TEST_BUILD_DIR) build-bench

# Windows: tamora.exe cross-built with MinGW-w64 against libraries built from Debian's source
# packages (cached outside the tree), as a folder, a .zip and an NSIS installer; its tests under
# Wine. See README ("Windows").
.PHONY: windows test-windows
windows:
	@JOBS=$(JOBS) bash scripts/build-windows

test-windows:
	@JOBS=$(JOBS) bash scripts/test-windows
