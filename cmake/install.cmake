# What `cmake --install` puts in place, and the release packages CPack makes of it: a .deb of
# the Linux build (binary and man page under /usr) and a .zip of the Windows build (the static
# .exe and a short README with CR LF line ends).
include(GNUInstallDirs)

if(WIN32)
  install(TARGETS qlx2csv RUNTIME DESTINATION .)
  configure_file(packaging/README.txt.in README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt DESTINATION .)
else()
  install(TARGETS qlx2csv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Debian installs manual pages compressed; gzip is on every Linux system.
  find_program(GZIP gzip)
  if(GZIP)
    set(man_page ${CMAKE_CURRENT_BINARY_DIR}/qlx2csv.1.gz)
    add_custom_command(OUTPUT ${man_page}
      COMMAND ${GZIP} -9nc ${CMAKE_CURRENT_SOURCE_DIR}/man/qlx2csv.1 > ${man_page}
      DEPENDS man/qlx2csv.1 VERBATIM)
    add_custom_target(man_page ALL DEPENDS ${man_page})
  else()
    set(man_page man/qlx2csv.1)
  endif()
  install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME qlx2csv)
set(CPACK_PACKAGE_VENDOR "the qlx2csv developers")
set(CPACK_PACKAGE_CONTACT "qlx2csv developers <qlx2csv@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "convert QLX files of int32 column blocks into semicolon-separated text")
# Lines as a Debian description wants them: short enough for a terminal.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "qlx2csv reads a QLX file, raw 32-bit signed little-endian integers stored"
  "column after column, and writes beside it a text file with one line per row,"
  "every value followed by a semicolon and a blank, lines ending in CR LF.")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
