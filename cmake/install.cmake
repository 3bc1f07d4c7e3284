# What `cmake --install` puts in place, and the release packages CPack makes of it: a .deb of
# the Linux build (binary, man page, copyright, changelog and lintian overrides under /usr) and
# a .zip of the Windows build (the static .exe, a README and the licence, with CR LF line ends).
include(GNUInstallDirs)

# The project has no mail address yet: this placeholder is the only one, in the package's
# Maintainer field and its changelog.
set(QLX2CSV_MAINTAINER "qlx2csv developers <maintainer-address-not-yet-chosen@invalid>")

if(WIN32)
  install(TARGETS qlx2csv RUNTIME DESTINATION .)
  configure_file(packaging/README.txt.in README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
    DESTINATION .)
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

  # Debian's machine-readable copyright file holds the licence's terms as continuation lines:
  # each indented by a blank, an empty one written " .".
  file(READ LICENSE licence)
  string(FIND "${licence}" "Permission is hereby granted" terms_start)
  string(SUBSTRING "${licence}" ${terms_start} -1 terms)
  string(STRIP "${terms}" terms)
  string(REPLACE "\n\n" "\n.\n" terms "${terms}")
  string(REPLACE "\n" "\n " QLX2CSV_LICENCE_TERMS " ${terms}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
  set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/qlx2csv)
  configure_file(packaging/copyright.in copyright @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright DESTINATION ${doc_dir})
  # A package whose version has no Debian revision keeps its changelog as changelog.gz.
  configure_file(packaging/changelog.in changelog @ONLY)
  if(GZIP)
    set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
    add_custom_command(OUTPUT ${changelog}
      COMMAND ${GZIP} -9nc ${CMAKE_CURRENT_BINARY_DIR}/changelog > ${changelog}
      DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog VERBATIM)
    add_custom_target(changelog_gz ALL DEPENDS ${changelog})
  else()
    set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog)
  endif()
  install(FILES ${changelog} DESTINATION ${doc_dir})
  install(FILES packaging/lintian-overrides RENAME qlx2csv
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides)
endif()

set(CPACK_PACKAGE_NAME qlx2csv)
set(CPACK_PACKAGE_VENDOR "the qlx2csv developers")
set(CPACK_PACKAGE_CONTACT "${QLX2CSV_MAINTAINER}")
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
