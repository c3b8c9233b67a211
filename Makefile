# make run: install what is missing, build, start Zelvane.
# make test: install what is missing, build, run every test (the unit tests
# also in an AddressSanitizer + UndefinedBehaviorSanitizer build).
JOBS ?= $(shell nproc)
BUILD_DIR ?= build
ASAN_DIR ?= build-asan

.PHONY: deps build build-asan run test test-unit test-asan bench clean

deps:
	bash scripts/install-deps

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DZELVANE_SANITIZE=ON -DZELVANE_BUILD_BENCHMARKS=OFF -DZELVANE_INTEGRATION_TESTS=OFF >/dev/null
	cmake --build $(ASAN_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/zelvane

test: build build-asan
	ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS)
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

bench: build
	for program in $(BUILD_DIR)/bench/*; do $$program; done

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR)
