# The two set-up commands of a fresh clone, and the tasks around them.
#   make run [INF=path MAP=path]   build (Release) and convert an INF file, then print the map
#   make test                      the whole test suite, then again under ASan + UBSan
#   make fuzz [FUZZ_SECONDS=60]    the libFuzzer target (clang++), seeded with the test inputs
#   make bench                     time drvlist against wc -l on generated INF files
#   make install [PREFIX=/usr/local]   install bin/drvlist and the man page
#   make deb                       build the Debian package in build/release

INF ?= examples/sample.inf
MAP ?= build/sample.map
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test build fuzz bench install deb clean

build:
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DDRVLIST_TESTS=OFF
	cmake --build build/release -j $(JOBS)

run: build
	./build/release/drvlist "$(INF)" "$(MAP)"
	@cat "$(MAP)"

test:
	cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRVLIST_WERROR=ON
	cmake --build build/test -j $(JOBS)
	ctest --test-dir build/test --output-on-failure -j $(JOBS)
	cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DDRVLIST_WERROR=ON -DDRVLIST_SANITIZE=ON
	cmake --build build/asan -j $(JOBS)
	ctest --test-dir build/asan --output-on-failure -j $(JOBS)

install: build
	cmake --install build/release --prefix "$(PREFIX)"

deb: build
	cd build/release && cpack -G DEB

fuzz:
	bash fuzz/run.sh $(FUZZ_SECONDS)

bench:
	bash bench/run.sh

clean:
	rm -rf build
