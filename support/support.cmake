# The support files that ship beside the programs: the five pictures of the pages, the launcher
# "shelexec.exe" that a disc's Autorun.inf starts, and the program icon. A run in autorun mode
# copies the launcher and the pictures from the program's folder, so the build puts them at the
# top of the build folder, beside the programs.

set(TAMBLO_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR})
# The program icon (32x32 and 16x16, 16 colours), for the window program's resource script.
set(TAMBLO_ICON ${TAMBLO_SUPPORT_DIR}/tamblo.ico)

# The pictures are committed; support/draw-pictures redraws them.
set(TAMBLO_PICTURES MP3.gif M3U.gif Music.gif Folder_Blue.gif background.gif)
set(tamblo_picture_copies)
foreach(picture IN LISTS TAMBLO_PICTURES)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/${picture}
    COMMAND ${CMAKE_COMMAND} -E copy
            ${TAMBLO_SUPPORT_DIR}/pictures/${picture} ${CMAKE_BINARY_DIR}/${picture}
    DEPENDS ${TAMBLO_SUPPORT_DIR}/pictures/${picture}
    COMMENT "Copying ${picture}"
    VERBATIM)
  list(APPEND tamblo_picture_copies ${CMAKE_BINARY_DIR}/${picture})
endforeach()
add_custom_target(tamblo_pictures ALL DEPENDS ${tamblo_picture_copies})

# The launcher is a Windows program in every build: the discs are for Windows.
set(TAMBLO_SHELEXEC_SOURCE ${TAMBLO_SUPPORT_DIR}/shelexec/shelexec.c)
tamblo_manifest(Launcher shelexec.exe "Tamblo: startet die Seite einer CD" TAMBLO_SHELEXEC_MANIFEST)
set(TAMBLO_SHELEXEC_RC ${CMAKE_BINARY_DIR}/generated/shelexec/shelexec.rc)
file(CONFIGURE OUTPUT ${TAMBLO_SHELEXEC_RC}
     CONTENT "// The launcher's manifest, written by the build.\n1 24 \"${TAMBLO_SHELEXEC_MANIFEST}\"\n")
if(WIN32)
  enable_language(RC)
  set_source_files_properties(${TAMBLO_SHELEXEC_RC}
                              PROPERTIES OBJECT_DEPENDS ${TAMBLO_SHELEXEC_MANIFEST})
  add_executable(shelexec WIN32 ${TAMBLO_SHELEXEC_SOURCE} ${TAMBLO_SHELEXEC_RC})
  # Small: it is copied onto every disc.
  target_compile_options(shelexec PRIVATE -Os)
  target_link_options(shelexec PRIVATE -municode -s)
  target_link_libraries(shelexec PRIVATE shell32 ole32)
else()
  find_program(TAMBLO_MINGW_CC i686-w64-mingw32-gcc)
  find_program(TAMBLO_MINGW_WINDRES i686-w64-mingw32-windres)
  if(TAMBLO_MINGW_CC AND TAMBLO_MINGW_WINDRES)
    set(manifest_object ${CMAKE_BINARY_DIR}/generated/shelexec/shelexec-rc.o)
    add_custom_command(
      OUTPUT ${CMAKE_BINARY_DIR}/shelexec.exe
      COMMAND ${TAMBLO_MINGW_WINDRES} ${TAMBLO_SHELEXEC_RC} -O coff -o ${manifest_object}
      COMMAND ${TAMBLO_MINGW_CC} -std=gnu17 -Os -s -Wall -Wextra
              -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -D_WIN32_WINNT=0x0601
              -municode -mwindows -static
              -o ${CMAKE_BINARY_DIR}/shelexec.exe ${TAMBLO_SHELEXEC_SOURCE} ${manifest_object}
              -lshell32 -lole32
      DEPENDS ${TAMBLO_SHELEXEC_SOURCE} ${TAMBLO_SHELEXEC_RC} ${TAMBLO_SHELEXEC_MANIFEST}
      COMMENT "Cross-compiling shelexec.exe"
      VERBATIM)
    add_custom_target(shelexec ALL DEPENDS ${CMAKE_BINARY_DIR}/shelexec.exe)
  else()
    # -DTAMBLO_MINGW_CC= builds as on a machine without it.
    message(NOTICE "Note: i686-w64-mingw32-gcc not found (Debian package gcc-mingw-w64-i686): "
                   "the launcher shelexec.exe is not built, so tamblo -a reports it missing "
                   "and the Debian package (target package) cannot be made.")
  endif()
endif()

# Tests. They are added once the whole tree has been read, after tests/tests.cmake has enabled
# testing and set up the Wine prefix.
if(WIN32)
  # A stand-in browser that records what the launcher asks the shell to open.
  add_executable(open_recorder ${TAMBLO_SUPPORT_DIR}/shelexec/open_recorder.c)
  target_link_options(open_recorder PRIVATE -municode)
  set_target_properties(open_recorder PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/support-tests)
endif()

function(tamblo_support_tests)
  if(WIN32)
    add_test(NAME shelexec
      COMMAND xvfb-run -a -s "-screen 0 1024x768x24"
              sh ${TAMBLO_SUPPORT_DIR}/shelexec_test.sh
              $<TARGET_FILE:shelexec> $<TARGET_FILE:open_recorder>
              ${CMAKE_BINARY_DIR}/support-tests/shelexec)
    set_tests_properties(shelexec PROPERTIES
      FIXTURES_REQUIRED wine ENVIRONMENT "${TAMBLO_WINE_ENV}" TIMEOUT 300)
  else()
    add_test(NAME support_pictures
      COMMAND sh ${TAMBLO_SUPPORT_DIR}/pictures_test.sh ${TAMBLO_SUPPORT_DIR}
              ${CMAKE_BINARY_DIR}/support-tests/pictures)
  endif()
endfunction()
cmake_language(DEFER CALL tamblo_support_tests)
