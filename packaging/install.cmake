# Installing and packaging. Natively: `cmake --install` puts the command line into bin/ and its
# support files into share/tamblo/, where the installed program looks for them, and CPack makes
# a Debian package of the same files. For Windows: a zip of the programs with their support
# files beside them, and an installer made with NSIS. The tests of what the user installs are
# added once the whole tree has been read, after testing is enabled.

include(GNUInstallDirs)

set(TAMBLO_PICTURE_FILES ${TAMBLO_PICTURES})
list(TRANSFORM TAMBLO_PICTURE_FILES PREPEND ${TAMBLO_SUPPORT_DIR}/pictures/)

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

  set(CPACK_PACKAGE_NAME tamblo)
  set(CPACK_PACKAGE_VENDOR "Die Tamblo-Entwickler")
  set(CPACK_PACKAGE_CONTACT "Die Tamblo-Entwickler <feedback@tamblo.example>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "linked HTML index pages for directory trees")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_STRIP_FILES ON)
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

# Windows: the version of the command line, as the window program has its own.
enable_language(RC)
tamblo_manifest(CommandLine tamblo-cli.exe
                "Tamblo: Verzeichnisse in HTML-Seiten umwandeln (Befehlszeile)" TAMBLO_CLI_MANIFEST)
configure_file(${CMAKE_CURRENT_LIST_DIR}/cli.rc.in ${CMAKE_BINARY_DIR}/generated/cli/cli.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/generated/cli/cli.rc
                            PROPERTIES OBJECT_DEPENDS ${TAMBLO_CLI_MANIFEST})
target_sources(${TAMBLO_CLI_NAME} PRIVATE ${CMAKE_BINARY_DIR}/generated/cli/cli.rc)

# The programs and their support files in one folder, as they run from the build.
install(TARGETS Tamblo ${TAMBLO_CLI_NAME} shelexec RUNTIME DESTINATION .)
install(FILES ${TAMBLO_PICTURE_FILES} DESTINATION .)

# The zip: that folder, to be unpacked and run from anywhere.
set(TAMBLO_ZIP_NAME Tamblo-${PROJECT_VERSION})
set(TAMBLO_ZIP ${CMAKE_BINARY_DIR}/${TAMBLO_ZIP_NAME}.zip)
set(TAMBLO_ZIP_FILES $<TARGET_FILE:Tamblo> $<TARGET_FILE:${TAMBLO_CLI_NAME}> $<TARGET_FILE:shelexec>
    ${TAMBLO_PICTURE_FILES})
add_custom_command(
  OUTPUT ${TAMBLO_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/zip
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/zip/${TAMBLO_ZIP_NAME}
  COMMAND ${CMAKE_COMMAND} -E copy ${TAMBLO_ZIP_FILES} ${CMAKE_BINARY_DIR}/zip/${TAMBLO_ZIP_NAME}
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/zip
          ${CMAKE_COMMAND} -E tar cf ${TAMBLO_ZIP} --format=zip ${TAMBLO_ZIP_NAME}
  DEPENDS Tamblo ${TAMBLO_CLI_NAME} shelexec ${TAMBLO_PICTURE_FILES}
  COMMENT "Packing ${TAMBLO_ZIP_NAME}.zip"
  VERBATIM)
add_custom_target(tamblo_zip ALL DEPENDS ${TAMBLO_ZIP})

# The installer.
find_program(TAMBLO_MAKENSIS makensis)
if(NOT TAMBLO_MAKENSIS)
  message(STATUS "makensis not found (Debian package nsis): no installer is made")
  return()
endif()
set(TAMBLO_SETUP ${CMAKE_BINARY_DIR}/Tamblo-${PROJECT_VERSION}-setup.exe)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tamblo.nsi.in ${CMAKE_BINARY_DIR}/generated/tamblo.nsi @ONLY)
add_custom_command(
  OUTPUT ${TAMBLO_SETUP}
  COMMAND ${TAMBLO_MAKENSIS} -V2 -INPUTCHARSET UTF8 ${CMAKE_BINARY_DIR}/generated/tamblo.nsi
  DEPENDS Tamblo ${TAMBLO_CLI_NAME} shelexec ${TAMBLO_PICTURE_FILES} ${TAMBLO_ICON}
          ${CMAKE_BINARY_DIR}/generated/tamblo.nsi
  COMMENT "Making Tamblo-${PROJECT_VERSION}-setup.exe"
  VERBATIM)
add_custom_target(tamblo_setup ALL DEPENDS ${TAMBLO_SETUP})

function(tamblo_installer_test)
  add_test(NAME windows_installer
    COMMAND sh ${CMAKE_SOURCE_DIR}/packaging/wine_install_test.sh ${TAMBLO_SETUP} ${TAMBLO_ZIP}
            $<TARGET_FILE:wintext> ${CMAKE_SOURCE_DIR} ${PROJECT_VERSION})
  set_tests_properties(windows_installer PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
endfunction()
cmake_language(DEFER CALL tamblo_installer_test)
