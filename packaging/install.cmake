# Installing and packaging. Natively: `cmake --install` puts the command line into bin/ and its
# support files into share/tamblo/, where the installed program looks for them, and CPack makes
# a Debian package of the same files. For Windows: a zip of the programs with their support
# files beside them (CPack), and an installer made with NSIS.

include(GNUInstallDirs)

set(TAMBLO_PICTURE_FILES ${TAMBLO_PICTURES})
list(TRANSFORM TAMBLO_PICTURE_FILES PREPEND ${TAMBLO_SUPPORT_DIR}/pictures/)

set(CPACK_PACKAGE_NAME tamblo)
set(CPACK_PACKAGE_VENDOR "Die Tamblo-Entwickler")
set(CPACK_PACKAGE_CONTACT "Die Tamblo-Entwickler <feedback@tamblo.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "linked HTML index pages for directory trees")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)

if(NOT WIN32)
  configure_file(${CMAKE_SOURCE_DIR}/docs/tamblo.1 ${CMAKE_BINARY_DIR}/tamblo.1 @ONLY)
  set(TAMBLO_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/tamblo)
  install(TARGETS tamblo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${TAMBLO_PICTURE_FILES} DESTINATION ${TAMBLO_SHARE_DIR})
  if(TARGET shelexec)
    install(FILES ${CMAKE_BINARY_DIR}/shelexec.exe DESTINATION ${TAMBLO_SHARE_DIR})
  endif()
  install(FILES ${CMAKE_BINARY_DIR}/tamblo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # Lower case, as the package is named; the README's pictures beside it.
  set(TAMBLO_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tamblo)
  install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${TAMBLO_DOC_DIR})
  file(GLOB TAMBLO_DOC_PICTURES ${CMAKE_SOURCE_DIR}/docs/*.png)
  install(FILES ${TAMBLO_DOC_PICTURES} DESTINATION ${TAMBLO_DOC_DIR}/docs)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "Tamblo turns a directory tree into linked static HTML index pages: one Index.html per\n"
      "directory, with links to the pages of its subdirectories and a table of its files.\n"
      "Sound files get small pictures and MP3 files show their ID3 tags. An option prepares\n"
      "the directory as the root of an autorun CD.")
  string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
  include(CPack)

  # Added once testing is enabled, after the whole tree has been read.
  function(tamblo_install_tests)
    if(TAMBLO_SANITIZE)
      return()  # what a user installs is the release build
    endif()
    set(dir ${CMAKE_SOURCE_DIR}/packaging)
    add_test(NAME manual_page
      COMMAND sh ${dir}/manual_test.sh ${CMAKE_BINARY_DIR}/tamblo.1 $<TARGET_FILE:tamblo>)
    add_test(NAME installed_program
      COMMAND sh ${dir}/install_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}
              ${CMAKE_BINARY_DIR}/install-test)
    add_test(NAME debian_package
      COMMAND sh ${dir}/deb_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}
              ${CMAKE_BINARY_DIR}/deb-test ${PROJECT_VERSION})
    set_tests_properties(installed_program debian_package PROPERTIES LABELS e2e TIMEOUT 300)
    set_tests_properties(debian_package PROPERTIES SKIP_RETURN_CODE 77)
  endfunction()
  cmake_language(DEFER CALL tamblo_install_tests)
  return()
endif()

# Windows: the programs and their support files in one folder, as they run from the build.
install(TARGETS Tamblo ${TAMBLO_CLI_NAME} shelexec RUNTIME DESTINATION .)
install(FILES ${TAMBLO_PICTURE_FILES} DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME Tamblo-${PROJECT_VERSION}-win32)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
