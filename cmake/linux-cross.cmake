# Cross-building for another Linux machine with Debian's cross compilers, and running what was
# built under qemu-user:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/linux-cross.cmake -DDRVLIST_TRIPLE=aarch64-linux-gnu ...
# DRVLIST_QEMU names the emulator (qemu-aarch64, qemu-arm, qemu-s390x).
set(CMAKE_SYSTEM_NAME Linux)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DRVLIST_TRIPLE DRVLIST_QEMU)
# Test projects that do not take those variables (the one that checks for optimizing across
# files) find them in the environment of this CMake run.
if(DRVLIST_TRIPLE)
  set(ENV{DRVLIST_TRIPLE} "${DRVLIST_TRIPLE}")
  set(ENV{DRVLIST_QEMU} "${DRVLIST_QEMU}")
else()
  set(DRVLIST_TRIPLE "$ENV{DRVLIST_TRIPLE}")
  set(DRVLIST_QEMU "$ENV{DRVLIST_QEMU}")
endif()
if(NOT DRVLIST_TRIPLE)
  message(FATAL_ERROR "set DRVLIST_TRIPLE, such as aarch64-linux-gnu")
endif()
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${DRVLIST_TRIPLE}")
set(CMAKE_C_COMPILER ${DRVLIST_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${DRVLIST_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${DRVLIST_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${DRVLIST_QEMU} -L /usr/${DRVLIST_TRIPLE})
# GoogleTest is built from Debian's sources for the target (googletest package).
set(DRVLIST_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
