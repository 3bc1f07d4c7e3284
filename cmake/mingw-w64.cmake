# Windows console build with mingw-w64; tests run under Wine. The compilers and Wine are
# searched for under the names Debian's releases give them: the POSIX threads flavour of
# mingw-w64 first (the program's threads need it), Wine's 64-bit loader before its launcher.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
find_program(QLX2CSV_MINGW_CC NAMES x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-gcc
  DOC "mingw-w64 C compiler for 64-bit Windows" REQUIRED)
find_program(QLX2CSV_MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++
  DOC "mingw-w64 C++ compiler for 64-bit Windows" REQUIRED)
find_program(QLX2CSV_MINGW_RC NAMES x86_64-w64-mingw32-windres
  DOC "mingw-w64 resource compiler for 64-bit Windows")
set(CMAKE_C_COMPILER ${QLX2CSV_MINGW_CC})
set(CMAKE_CXX_COMPILER ${QLX2CSV_MINGW_CXX})
if(QLX2CSV_MINGW_RC)
  set(CMAKE_RC_COMPILER ${QLX2CSV_MINGW_RC})
endif()
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Wine runs the tests; building the program alone needs none.
find_program(QLX2CSV_WINE NAMES wine64 wine HINTS /usr/lib/wine /usr/lib64/wine
  DOC "Wine loader that runs the Windows tests")
if(QLX2CSV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QLX2CSV_WINE})
endif()
