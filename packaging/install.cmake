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
  # The manual page and the changelog compressed as Debian has them (gzip -9n: no name, no
  # time inside, so that the same sources give the same package).
  find_program(TAMBLO_GZIP gzip REQUIRED)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
  set(tamblo_compressed)
  foreach(file tamblo.1 doc/changelog)
    get_filename_component(name ${file} NAME)
    add_custom_command(
      OUTPUT ${CMAKE_BINARY_DIR}/compressed/${name}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/${file} ${CMAKE_BINARY_DIR}/compressed/${name}
      COMMAND ${TAMBLO_GZIP} -9 -n -f ${CMAKE_BINARY_DIR}/compressed/${name}
      DEPENDS ${CMAKE_BINARY_DIR}/${file}
      COMMENT "Compressing ${name}"
      VERBATIM)
    list(APPEND tamblo_compressed ${CMAKE_BINARY_DIR}/compressed/${name}.gz)
  endforeach()
  add_custom_target(tamblo_compressed ALL DEPENDS ${tamblo_compressed})
  install(FILES ${CMAKE_BINARY_DIR}/compressed/tamblo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # Lower case, as the package is named; the README's pictures beside it.
  set(TAMBLO_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tamblo)
  install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_CURRENT_LIST_DIR}/copyright
                ${CMAKE_BINARY_DIR}/compressed/changelog.gz
          DESTINATION ${TAMBLO_DOC_DIR})
  file(GLOB TAMBLO_DOC_PICTURES ${CMAKE_SOURCE_DIR}/docs/*.png)
  install(FILES ${TAMBLO_DOC_PICTURES} DESTINATION ${TAMBLO_DOC_DIR}/docs)

  # The completions, where bash-completion, fish and zsh look for them. Debian's zsh reads
  # /usr/share/zsh/vendor-completions and /usr/local/share/zsh/site-functions; the prefix is
  # known only when installing (CPack installs into /usr).
  set(TAMBLO_COMPLETIONS ${CMAKE_CURRENT_LIST_DIR}/completions)
  install(FILES ${TAMBLO_COMPLETIONS}/tamblo.bash RENAME tamblo
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(FILES ${TAMBLO_COMPLETIONS}/tamblo.fish
          DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
  install(CODE "
    set(tamblo_zsh_dir site-functions)
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(tamblo_zsh_dir vendor-completions)
    endif()
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zsh/\${tamblo_zsh_dir}\"
         TYPE FILE FILES \"${TAMBLO_COMPLETIONS}/_tamblo\")")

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
  # Lines of at most 80 characters, as Debian's tools show them.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "Tamblo turns a directory tree into linked static HTML index pages: one\n"
      "Index.html per directory, with links to the pages of its subdirectories\n"
      "and a table of its files. Sound files get small pictures and MP3 files\n"
      "show their ID3 tags. An option prepares the directory as the root of an\n"
      "autorun CD, with the launcher that opens its root page.")
  string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
  # Without the launcher the package target fails rather than make a package without -a.
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/need-launcher.cmake)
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
    add_test(NAME debian_lintian
      COMMAND sh ${dir}/lintian_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/lintian-test
              ${PROJECT_VERSION})
    add_test(NAME shell_completions
      COMMAND sh ${dir}/completion_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/completion-test)
    add_test(NAME bare_build
      COMMAND sh ${dir}/bare_build_test.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/bare-build)
    set_tests_properties(installed_program debian_package PROPERTIES LABELS e2e TIMEOUT 300)
    set_tests_properties(debian_package PROPERTIES SKIP_RETURN_CODE 77)
    set_tests_properties(bare_build PROPERTIES TIMEOUT 300)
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
