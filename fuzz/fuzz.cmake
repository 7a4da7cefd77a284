# libFuzzer targets: built only with clang and -DTAMBLO_FUZZ=ON (fuzz/run-fuzzers does both),
# so the ordinary builds and CI's test run never see them.
option(TAMBLO_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(TAMBLO_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # The code under test carries coverage too, or the fuzzer would be blind inside it.
  foreach(lib tamblo_platform tamblo_settings tamblo_tags tamblo_page tamblo_autorun tamblo_run
              tamblo_app_model tamblo_host)
    target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
  endforeach()
  add_library(tamblo_fuzz_support STATIC tests/testing.cc tests/expected_page.cc)
  # The fixtures run the command line and catch its output as the test program does.
  target_link_libraries(tamblo_fuzz_support PUBLIC tamblo_cli tamblo_core ${TAMBLO_GTEST})
  target_compile_options(tamblo_fuzz_support PRIVATE -fsanitize=fuzzer-no-link)
  target_compile_definitions(tamblo_fuzz_support PRIVATE
    TAMBLO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TAMBLO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(TAMBLO_FUZZ_TARGETS id3v1 id3v2 html_escape page settings_file tag_note)
  foreach(name ${TAMBLO_FUZZ_TARGETS})
    add_executable(fuzz_${name} fuzz/${name}_fuzz.cc)
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE tamblo_fuzz_support)
  endforeach()
  # One target a sound file reader, all from one source that the format names.
  set(TAMBLO_SOUND_FORMATS mp3:kMp3 flac:kFlac ogg:kOgg mp4:kMp4 aac:kAac asf:kAsf wav:kWav
      aiff:kAiff)
  foreach(entry ${TAMBLO_SOUND_FORMATS})
    string(REPLACE ":" ";" parts ${entry})
    list(GET parts 0 name)
    list(GET parts 1 format)
    add_executable(fuzz_sound_${name} fuzz/sound_info_fuzz.cc)
    target_compile_definitions(fuzz_sound_${name} PRIVATE TAMBLO_FUZZ_FORMAT=${format})
    target_compile_options(fuzz_sound_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_sound_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_sound_${name} PRIVATE tamblo_fuzz_support)
    list(APPEND TAMBLO_FUZZ_TARGETS sound_${name})
  endforeach()
  list(TRANSFORM TAMBLO_FUZZ_TARGETS PREPEND fuzz_)
  add_custom_target(fuzzers DEPENDS ${TAMBLO_FUZZ_TARGETS})
endif()
