# End-to-end checks of what a user sees: the native tamblo indexes copies of the sample tree, and
# headless Chromium opens the pages (playwright-core, installed by `npm ci --prefix tests/e2e`).
# tamblo runs without --program-dir, so it takes its pictures and launcher from the build folder
# as an installed program takes them from its own. Screenshots land in the build folder's e2e/.
# e2e_modern checks the modern pages, also with html-validate and axe-core from the same folder.
# Needs: chromium, nodejs, npm, python3, mp3info, id3v2, eyed3, id3tool; for the ID3v2 taggers
# also python3-mutagen (in Debian's python3), libtag1-dev, pkg-config and a C++ compiler, with
# which the test builds its TagLib oracle; for today's sound files also flac, vorbis-tools,
# opus-tools, ffmpeg and lame.
# The sound file readers on their own, as the taggers test calls them.
add_executable(sound_info_reader tests/e2e/sound_info_reader.cc)
target_link_libraries(sound_info_reader PRIVATE tamblo_tags tamblo_host)
if(WIN32)
  target_link_options(sound_info_reader PRIVATE -municode)
endif()
if(NOT WIN32)
  set(TAMBLO_E2E_DIR ${CMAKE_BINARY_DIR}/e2e)
  foreach(mode pages autorun relative relative-autorun)
    add_test(NAME e2e_${mode}
      COMMAND node ${CMAKE_CURRENT_LIST_DIR}/pages_test.mjs ${mode}
              --tamblo $<TARGET_FILE:tamblo> --sample ${CMAKE_SOURCE_DIR}/sample/Musik
              --work ${TAMBLO_E2E_DIR}/${mode} --shots ${TAMBLO_E2E_DIR})
  endforeach()
  add_test(NAME e2e_modern
    COMMAND node ${CMAKE_CURRENT_LIST_DIR}/modern_test.mjs
            --tamblo $<TARGET_FILE:tamblo> --sample ${CMAKE_SOURCE_DIR}/sample/Musik
            --work ${TAMBLO_E2E_DIR}/modern --shots ${TAMBLO_E2E_DIR})
  add_test(NAME e2e_taggers
    COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/taggers_test.py
            --tamblo $<TARGET_FILE:tamblo> --sample ${CMAKE_SOURCE_DIR}/sample/Musik
            --work ${TAMBLO_E2E_DIR}/taggers)
  add_test(NAME e2e_id3v2_taggers
    COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/id3v2_taggers_test.py
            --tamblo $<TARGET_FILE:tamblo> --sample ${CMAKE_SOURCE_DIR}/sample/Musik
            --work ${TAMBLO_E2E_DIR}/id3v2_taggers)
  add_test(NAME e2e_sound_taggers
    COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/sound_taggers_test.py
            --reader $<TARGET_FILE:sound_info_reader> --tamblo $<TARGET_FILE:tamblo>
            --work ${TAMBLO_E2E_DIR}/sound_taggers)
  # The search page of a whole-tree modern run: typed queries, links after a move, the address.
  add_test(NAME e2e_search
    COMMAND node ${CMAKE_CURRENT_LIST_DIR}/search_test.mjs --tamblo $<TARGET_FILE:tamblo>
            --work ${TAMBLO_E2E_DIR}/search)
  set_tests_properties(e2e_pages e2e_autorun e2e_relative e2e_relative-autorun e2e_modern e2e_taggers
    e2e_id3v2_taggers e2e_sound_taggers e2e_search PROPERTIES
    LABELS e2e TIMEOUT 300)
else()
  # The same ID3v2 files read by the Windows command line under Wine, the setting in its
  # registry; the oracles run natively.
  add_test(NAME e2e_id3v2_taggers
    COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/id3v2_taggers_test.py --wine
            --tamblo $<TARGET_FILE:tamblo-cli> --sample ${CMAKE_SOURCE_DIR}/sample/Musik
            --work ${CMAKE_BINARY_DIR}/e2e/id3v2_taggers)
  # Today's sound files read by the Windows build of the readers.
  add_test(NAME e2e_sound_taggers
    COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/sound_taggers_test.py --wine
            --reader $<TARGET_FILE:sound_info_reader> --tamblo $<TARGET_FILE:tamblo-cli>
            --work ${CMAKE_BINARY_DIR}/e2e/sound_taggers)
  set_tests_properties(e2e_id3v2_taggers e2e_sound_taggers PROPERTIES LABELS e2e TIMEOUT 300
    FIXTURES_REQUIRED wine ENVIRONMENT "${TAMBLO_WINE_ENV}")
endif()
