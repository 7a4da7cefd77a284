# One test program per build holding every portable test and the tests of this build's host.
# Natively each case is its own CTest test; under Wine the program runs whole, since every
# Wine start costs time.
# Without GoogleTest (TAMBLO_HAVE_GTEST, found by the top CMakeLists.txt) no test is made.
if(NOT TAMBLO_HAVE_GTEST)
  return()
endif()

if(WIN32)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  add_subdirectory(${TAMBLO_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # The win32 thread model of the mingw compilers has no std::mutex, which gtest's
  # Notification needs; this header gives it one without.
  target_compile_options(gtest PUBLIC "SHELL:-include ${CMAKE_SOURCE_DIR}/tests/gtest_win32_threads.h")
  set(TAMBLO_GTEST gtest)
else()
  set(TAMBLO_GTEST GTest::gtest)
endif()

file(GLOB TAMBLO_TEST_SOURCES CONFIGURE_DEPENDS
  platform/*_test.cc run/*_test.cc page/*_test.cc tags/*_test.cc autorun/*_test.cc
  settings/*_test.cc app/model/*_test.cc cli/*_test.cc ${TAMBLO_HOST_DIR}/*_test.cc tests/*_test.cc)
add_executable(tamblo_tests ${TAMBLO_TEST_SOURCES} tests/test_main.cc tests/testing.cc
  tests/expected_page.cc)
target_link_libraries(tamblo_tests PRIVATE tamblo_cli tamblo_core ${TAMBLO_GTEST})
target_compile_definitions(tamblo_tests PRIVATE
  TAMBLO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TAMBLO_BINARY_DIR="${CMAKE_BINARY_DIR}")
if(WIN32)
  # Wine makes no directory links of its own but follows those of the Unix side, as Windows
  # follows a junction: the host's test of a link loop finds this one.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/link-loop/a)
  file(CREATE_LINK ../a ${CMAKE_BINARY_DIR}/link-loop/a/back SYMBOLIC RESULT TAMBLO_LINK_RESULT)
  # A link to a folder outside, for the host's test of a folder swapped during a run.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/swap/outside)
  file(CREATE_LINK ${CMAKE_BINARY_DIR}/swap/outside ${CMAKE_BINARY_DIR}/swap/link SYMBOLIC
       RESULT TAMBLO_SWAP_LINK_RESULT)
  set(TAMBLO_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  # Wine names Unix files in the charset of LC_CTYPE: without UTF-8 there, names outside
  # ASCII cannot be made or found.
  set(TAMBLO_WINE_ENV "WINEPREFIX=${TAMBLO_WINEPREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=;LC_ALL=C.UTF-8")
  add_test(NAME wine_prefix
    COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${TAMBLO_WINEPREFIX} WINEDEBUG=-all
            WINEDLLOVERRIDES=mscoree,mshtml= sh -c "wineboot --init && wineserver -w")
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine)
  add_test(NAME tamblo_tests COMMAND tamblo_tests)
  set_tests_properties(tamblo_tests PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${TAMBLO_WINE_ENV}")
  # Links made on the Unix side and the renames that replace them, through the real program.
  add_test(NAME attacks
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/attacks_test.py --wine
            --tamblo $<TARGET_FILE:tamblo-cli> --work ${CMAKE_BINARY_DIR}/attacks)
  set_tests_properties(attacks PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${TAMBLO_WINE_ENV}")
else()
  include(GoogleTest)
  gtest_discover_tests(tamblo_tests DISCOVERY_MODE PRE_TEST)
  # Links, hard links, pipes, devices and folder links put where the program writes and reads,
  # through the real program; an interrupted run and two runs at once over large older pages.
  add_test(NAME attacks
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/attacks_test.py
            --tamblo $<TARGET_FILE:tamblo> --work ${CMAKE_BINARY_DIR}/attacks)
  add_test(NAME interrupted_runs
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/interrupted_runs_test.py
            --tamblo $<TARGET_FILE:tamblo> --work ${CMAKE_BINARY_DIR}/interrupted)
  # A run where only a few files may be open at once.
  add_test(NAME open_files
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/open_files_test.py
            --tamblo $<TARGET_FILE:tamblo> --work ${CMAKE_BINARY_DIR}/open-files)
  # A run on a slow network share (FUSE) within the usual limit of open files.
  add_test(NAME slow_share
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/slow_share_test.py
            --tamblo $<TARGET_FILE:tamblo> --work ${CMAKE_BINARY_DIR}/slow-share)
  set_tests_properties(slow_share PROPERTIES SKIP_RETURN_CODE 77)
endif()
include(tests/e2e/e2e.cmake)
