# The two set-up commands of a fresh clone, and the tasks around them.
#   make run [INF=path MAP=path]   build (Release) and convert an INF file, then print the map
#   make test                      the whole test suite, then again under ASan + UBSan
#   make test-faults               fail and kill every system call of a run in turn (strace),
#                                  for the Linux build and the portable one
#   make fuzz [FUZZ_SECONDS=60]    the libFuzzer target (clang++), seeded with the test inputs
#   make bench                     time drvlist against wc -l on generated INF files
#   make bench-update              time update mode on generated maps, and a hostile pair
#   make bench-pack                time a driver pack made from the corpus (1,200 files)
#   make install [PREFIX=/usr/local]   install bin/drvlist and the man page
#   make deb                       build the Debian package in build/release
#   make test-portable             the suite with the Linux-only calls switched off (macOS, BSDs)
#   make test-aarch64, test-armhf, test-s390x
#                                  cross-build and run the suite under qemu-user
#   make windows                   cross-build build/windows/drvlist.exe and its zip (MinGW-w64)
#   make test-windows              the suite against the Windows build under Wine
#   make same-maps                 every fixture's map from each of those builds, compared

INF ?= examples/sample.inf
MAP ?= build/sample.map
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test test-faults build fuzz bench bench-update bench-pack install deb clean test-portable test-aarch64 test-armhf \
	test-s390x windows test-windows same-maps

SUITE = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRVLIST_WERROR=ON
WINE_PREFIX = $(CURDIR)/build/wine
GTEST_SOURCE = googletest=/usr/src/googletest/CMakeLists.txt

# $(call cross_test,NAME,TRIPLE,QEMU,PACKAGE): the suite of a Linux cross build under qemu-user.
define cross_test
	bash tools/need.sh $(4)=$(2)-g++ qemu-user=$(3) $(GTEST_SOURCE)
	cmake -S . -B build/$(1) $(SUITE) -DCMAKE_TOOLCHAIN_FILE=cmake/linux-cross.cmake \
	  -DDRVLIST_TRIPLE=$(2) -DDRVLIST_QEMU=$(3)
	cmake --build build/$(1) -j $(JOBS)
	ctest --test-dir build/$(1) --output-on-failure -j $(JOBS)
endef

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

test-faults:
	bash tools/need.sh strace=strace
	cmake -S . -B build/test $(SUITE)
	cmake --build build/test -j $(JOBS) --target drvlist
	bash tests/faults/sweep.sh build/test/drvlist
	@# The portable build, whose temporary files have names from the start.
	cmake -S . -B build/portable $(SUITE) -DDRVLIST_LINUX_EXTRAS=OFF
	cmake --build build/portable -j $(JOBS) --target drvlist
	bash tests/faults/sweep.sh build/portable/drvlist

test-portable:
	cmake -S . -B build/portable $(SUITE) -DDRVLIST_LINUX_EXTRAS=OFF
	cmake --build build/portable -j $(JOBS)
	ctest --test-dir build/portable --output-on-failure -j $(JOBS)

test-aarch64:
	$(call cross_test,aarch64,aarch64-linux-gnu,qemu-aarch64,g++-aarch64-linux-gnu)

test-armhf:
	$(call cross_test,armhf,arm-linux-gnueabihf,qemu-arm,g++-arm-linux-gnueabihf)

test-s390x:
	$(call cross_test,s390x,s390x-linux-gnu,qemu-s390x,g++-s390x-linux-gnu)

windows:
	bash tools/need.sh g++-mingw-w64-x86-64-posix=x86_64-w64-mingw32-g++-posix zip=zip groff-base=groff
	cmake -S . -B build/windows -DCMAKE_BUILD_TYPE=Release -DDRVLIST_WERROR=ON \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DDRVLIST_TESTS=OFF
	cmake --build build/windows -j $(JOBS) --target drvlist windows_zip

test-windows:
	bash tools/need.sh g++-mingw-w64-x86-64-posix=x86_64-w64-mingw32-g++-posix \
	  wine64=/usr/lib/wine/wine64 $(GTEST_SOURCE)
	@# The build's own Wine prefix, made once before anything starts Wine.
	tools/wine.sh $(WINE_PREFIX)
	cmake -S . -B build/windows-test $(SUITE) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DDRVLIST_WINEPREFIX=$(WINE_PREFIX)
	cmake --build build/windows-test -j $(JOBS)
	ctest --test-dir build/windows-test --output-on-failure -j $(JOBS)

# The map of every fixture INF file is the same, byte for byte, from every build.
same-maps:
	bash tools/same-maps.sh \
	  linux=$(CURDIR)/build/test/drvlist \
	  "aarch64=qemu-aarch64 -L /usr/aarch64-linux-gnu $(CURDIR)/build/aarch64/drvlist" \
	  "armhf=qemu-arm -L /usr/arm-linux-gnueabihf $(CURDIR)/build/armhf/drvlist" \
	  "s390x=qemu-s390x -L /usr/s390x-linux-gnu $(CURDIR)/build/s390x/drvlist" \
	  "windows=$(CURDIR)/tools/wine.sh $(WINE_PREFIX) $(CURDIR)/build/windows/drvlist.exe"

install: build
	cmake --install build/release --prefix "$(PREFIX)"

deb: build
	cd build/release && cpack -G DEB

fuzz:
	bash fuzz/run.sh $(FUZZ_SECONDS)

bench:
	bash bench/run.sh

bench-update:
	bash bench/update.sh

bench-pack:
	bash bench/pack.sh

clean:
	rm -rf build
