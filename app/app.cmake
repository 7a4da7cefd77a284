# Tamblo.exe, the Windows program with its main window, and its test under Wine and Xvfb.
# The window's model (app/model) is a library of the portable code, tested on every host.
if(NOT WIN32)
  return()
endif()

enable_language(RC)
if(NOT DEFINED TAMBLO_ICON)
  set(TAMBLO_ICON ${CMAKE_SOURCE_DIR}/support/tamblo.ico)
endif()
tamblo_manifest(Window Tamblo.exe "Tamblo: Verzeichnisse in HTML-Seiten umwandeln"
                TAMBLO_WINDOW_MANIFEST)
configure_file(${CMAKE_SOURCE_DIR}/app/win32/tamblo.rc.in
               ${CMAKE_BINARY_DIR}/generated/app/tamblo.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/generated/app/tamblo.rc
                            PROPERTIES OBJECT_DEPENDS "${TAMBLO_ICON};${TAMBLO_WINDOW_MANIFEST}")

add_executable(Tamblo WIN32 app/win32/main.cc app/win32/main_window.cc
               ${CMAKE_BINARY_DIR}/generated/app/tamblo.rc)
target_link_libraries(Tamblo PRIVATE tamblo_app_model tamblo_host gdi32 user32)
target_link_options(Tamblo PRIVATE -municode)

# The test's window reader, kept out of the folder of the programs.
add_executable(wintext app/win32/wintext.cc)
target_link_options(wintext PRIVATE -municode)
set_target_properties(wintext PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-tools)
target_link_libraries(wintext PRIVATE user32)

# Its own fresh prefix: the test checks which settings a first start writes.
add_test(NAME tamblo_window
  COMMAND sh ${CMAKE_SOURCE_DIR}/app/win32/gui_test.sh $<TARGET_FILE:Tamblo> $<TARGET_FILE:wintext>
          ${CMAKE_BINARY_DIR}/window.png)
set_tests_properties(tamblo_window PROPERTIES TIMEOUT 900 RUN_SERIAL TRUE)

# Names Windows hides, an empty disc drive, the setting Relative and the caption after a run.
add_test(NAME tamblo_window_names
  COMMAND sh ${CMAKE_SOURCE_DIR}/app/win32/gui_names_test.sh $<TARGET_FILE:Tamblo>
          $<TARGET_FILE:${TAMBLO_CLI_NAME}> $<TARGET_FILE:wintext>)
set_tests_properties(tamblo_window_names PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
