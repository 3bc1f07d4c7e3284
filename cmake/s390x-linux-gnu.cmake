# Linux on IBM Z (Debian's s390x), a big-endian machine, built with g++-s390x-linux-gnu;
# programs and tests run under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(QLX2CSV_CROSS_TRIPLE s390x-linux-gnu)
set(QLX2CSV_QEMU_NAMES qemu-s390x-static qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
# Debian's name of the architecture, for the package.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE s390x)
