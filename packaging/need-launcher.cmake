# Run by CPack once the package's files are in place, before it packs them: a package without
# the launcher could not do -a, so none is made.
if(NOT EXISTS "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/tamblo/shelexec.exe")
  message(FATAL_ERROR
    "The package needs the launcher shelexec.exe, which only the cross compiler "
    "i686-w64-mingw32-gcc builds (Debian package gcc-mingw-w64-i686): install it, then "
    "configure and build again (cmake --preset native && cmake --build --preset native).")
endif()
