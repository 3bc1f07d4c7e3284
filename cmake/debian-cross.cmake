# What the Linux cross builds share: Debian's cross compiler for the target triple
# QLX2CSV_CROSS_TRIPLE (package g++-TRIPLE), the target's libraries under /usr/TRIPLE, and
# qemu's user-mode emulator (qemu-user-static) for running its programs and tests. The
# emulator is the command's prefix itself, not a wrapper script, so that a program sees its own
# name; -L points it to the target's dynamic loader, and LD_LIBRARY_PATH puts the target's
# libraries ahead of those that the machine's loader cache lists: a C library of the target's
# architecture installed beside the machine's own (libc6:arm64) may be of another build than
# the cross compiler's loader, and the two must match.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${QLX2CSV_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QLX2CSV_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${QLX2CSV_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The emulator runs the tests (qemu-user-static); building the program alone needs none, nor does
# a target that the machine runs natively (QLX2CSV_QEMU_NAMES empty).
if(QLX2CSV_QEMU_NAMES)
  find_program(QLX2CSV_QEMU NAMES ${QLX2CSV_QEMU_NAMES})
endif()
if(QLX2CSV_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QLX2CSV_QEMU} -L /usr/${QLX2CSV_CROSS_TRIPLE}
    -E LD_LIBRARY_PATH=/usr/${QLX2CSV_CROSS_TRIPLE}/lib)
endif()
