# Linux on 64-bit Arm (Debian's arm64), built with g++-aarch64-linux-gnu; programs and tests
# run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QLX2CSV_CROSS_TRIPLE aarch64-linux-gnu)
set(QLX2CSV_QEMU_NAMES qemu-aarch64-static qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
# Debian's name of the architecture, for the package.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
