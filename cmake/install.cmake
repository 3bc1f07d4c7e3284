# What `cmake --install` puts in place, and the release packages CPack makes of it.
#
# `cmake --install` installs the program, its man page, its documents (the README, the changes
# and the licence) and the examples. The release .deb holds the program, the man page, the
# README, the changes and the examples, with a copyright file in Debian's format instead of the
# licence (packaging/copyright) and a Debian changelog of its own (packaging/changelog, whose
# signature is the Maintainer field): the project's package is not Debian's, whose files are in
# debian/ (no part of the upstream tarball), and its version says so (QLX2CSV_PACKAGE_REVISION).
# The .zip of the Windows build holds the static .exe, a README and the licence, with CR LF line
# ends.
include(GNUInstallDirs)

# Whatever the umask of the one who installs or packages: directories as every system has them
# (the packages' made so once more just before CPack packs them: cmake/package-modes.cmake).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
  GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-modes.cmake)

# The project has no mail address yet: the package's changelog is signed with a marked
# placeholder in the reserved domain .invalid, as debian/control's Maintainer field and
# debian/changelog's entries are.
file(STRINGS packaging/changelog maintainer_line REGEX "^ -- .*>  " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- (.*>)  .*$" "\\1" QLX2CSV_MAINTAINER "${maintainer_line}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS packaging/changelog)

if(WIN32)
  install(TARGETS qlx2csv RUNTIME DESTINATION . COMPONENT program)
  configure_file(packaging/README.txt.in README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
    DESTINATION . COMPONENT program)
else()
  set(doc_dir ${CMAKE_INSTALL_DOCDIR})
  install(TARGETS qlx2csv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
  # Debian installs manual pages and large documents compressed; gzip is on every Linux system.
  # -n leaves out the file's name and time, so that the bytes are the same on every build.
  find_program(GZIP gzip)
  set(gzipped)
  macro(qlx2csv_gzip input output)
    if(GZIP)
      add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${output}
        COMMAND ${GZIP} -9nc ${input} > ${CMAKE_CURRENT_BINARY_DIR}/${output}
        DEPENDS ${input} VERBATIM)
      list(APPEND gzipped ${CMAKE_CURRENT_BINARY_DIR}/${output})
    endif()
  endmacro()
  qlx2csv_gzip(${CMAKE_CURRENT_SOURCE_DIR}/man/qlx2csv.1 qlx2csv.1.gz)
  qlx2csv_gzip(${CMAKE_CURRENT_SOURCE_DIR}/README.md README.md.gz)
  # The changes as changelog.gz, the package's own Debian changelog beside them.
  qlx2csv_gzip(${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md changelog.gz)
  qlx2csv_gzip(${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog changelog.Debian.gz)
  if(GZIP)
    add_custom_target(gzipped_documents ALL DEPENDS ${gzipped})
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qlx2csv.1.gz
      DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
  else()
    install(FILES man/qlx2csv.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
  endif()
  # Stripped as Debian's packages are (dh_strip): without the compilers' version strings.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP AND EXISTS \"${CMAKE_OBJCOPY}\")
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/qlx2csv\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()" COMPONENT program)
  install(FILES README.md CHANGELOG.md LICENSE DESTINATION ${doc_dir} COMPONENT documents)
  install(FILES examples/sample.qlx DESTINATION ${doc_dir}/examples COMPONENT examples)
  # Debian's files, in the release .deb only.
  install(FILES packaging/copyright DESTINATION ${doc_dir} COMPONENT debian EXCLUDE_FROM_ALL)
  if(GZIP)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
      ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz ${CMAKE_CURRENT_BINARY_DIR}/README.md.gz
      DESTINATION ${doc_dir} COMPONENT debian EXCLUDE_FROM_ALL)
  endif()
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
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};qlx2csv;program;/"
    "${CMAKE_BINARY_DIR};qlx2csv;examples;/" "${CMAKE_BINARY_DIR};qlx2csv;debian;/")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # The project's own package under a version that is never Debian's: a Debian revision of 0
  # followed by the project's name, below Debian's own package's first revision (1.0.0-1), which
  # apt then prefers wherever both are to be had.
  set(QLX2CSV_PACKAGE_REVISION 0qlx2csv1)
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${QLX2CSV_PACKAGE_REVISION})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
