# make run: install what the program needs and is missing (from Debian
# only), build the program and what it serves (not the tests and
# benchmarks), start Zelvane.
# make test: install what the program and the tests need and is missing
# (the browser tests' packages come from npm), check the C++ formatting,
# build, run every test (the unit tests also in an AddressSanitizer +
# UndefinedBehaviorSanitizer build).
JOBS ?= $(shell nproc)
BUILD_DIR ?= build
ASAN_DIR ?= build-asan

.PHONY: deps test-deps configure build build-asan format-check run test bench clean

deps:
	bash scripts/install-deps

test-deps:
	bash scripts/install-deps --test

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DZELVANE_SANITIZE=ON -DZELVANE_BUILD_BENCHMARKS=OFF -DZELVANE_INTEGRATION_TESTS=OFF >/dev/null
	cmake --build $(ASAN_DIR) -j $(JOBS)

# Every C++ file as .clang-format lays it out; `clang-format -i FILE` mends one.
format-check: test-deps
	clang-format --dry-run --Werror $$(git ls-files '*.cc' '*.h')

run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target zelvane
	$(abspath $(BUILD_DIR))/zelvane

test: test-deps format-check build build-asan
	ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS)
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

bench: build
	for program in $(BUILD_DIR)/bench/*; do $$program; done

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR)
