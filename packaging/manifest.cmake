# The application manifest of each Windows program: asInvoker, the supported systems, DPI and
# long-path awareness. tamblo_manifest(NAME FILE DESCRIPTION OUT) writes the manifest and sets
# OUT to its path, for a resource script's RT_MANIFEST entry.
function(tamblo_manifest name file description out)
  set(TAMBLO_MANIFEST_NAME ${name})
  set(TAMBLO_MANIFEST_FILE ${file})
  set(TAMBLO_MANIFEST_DESCRIPTION ${description})
  set(path ${CMAKE_BINARY_DIR}/generated/manifest/${file}.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/program.manifest.in ${path} @ONLY)
  set(${out} ${path} PARENT_SCOPE)
endfunction()
