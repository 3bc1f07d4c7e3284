# Linux on 32-bit x86 (Debian's i386), built with g++-i686-linux-gnu. An x86-64 machine runs its
# programs natively, with no emulator: a build with tests links them to the cross compiler's own
# loader and C library (/usr/i686-linux-gnu/lib), so that they run where no i386 library is
# installed as a foreign architecture. A build without tests makes programs for an i386 system.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QLX2CSV_CROSS_TRIPLE i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
# The search path is DT_RPATH, not the DT_RUNPATH that Debian 13's linker makes by default: it
# serves the libraries' own dependencies (libstdc++'s libm) and preloaded ones too.
if(BUILD_TESTING)
  set(QLX2CSV_CROSS_RUNS_NATIVELY ON)
  set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-Wl,--dynamic-linker=/usr/${QLX2CSV_CROSS_TRIPLE}/lib/ld-linux.so.2 -Wl,-rpath,/usr/${QLX2CSV_CROSS_TRIPLE}/lib -Wl,--disable-new-dtags")
endif()
# Debian's name of the architecture, for the package.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
