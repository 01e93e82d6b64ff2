# The Debian package (cpack -G DEB in the build directory): the library with
# its header, pkg-config and CMake package files, kelvotool with its man page
# and bash completion, installed below /usr. tools/check-package.sh builds it,
# runs what it holds from an unpacked copy and has lintian check it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Seed 5c4d614c maintainers <maintainers@users.noreply.c-seed-5c4d614c.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert disk-array controller system dumps")
set(CPACK_PACKAGE_DESCRIPTION
  "A system dump of a QB310, QB320, TERN5 or QB330 disk-array controller is one\n\
container of data records with optionally compressed payloads. This package\n\
checks such a container and converts it into one dump file per dump type and\n\
unit and about a hundred configuration files cut out of its SM dumps.\n\
\n\
It holds the shared library libkelvo with its C header, pkg-config file and\n\
CMake package, and the command-line tool kelvotool with its manual page and\n\
bash completion.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The dependencies are what dpkg-shlibdeps finds the programs and the library
# linked with; the shlibs file and the ldconfig trigger let other packages
# depend on libkelvo.so.3 in turn.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# zlib is loaded at run time, by name, where dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "zlib1g")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# ldconfig runs from libc's trigger, not from maintainer scripts (which
# CPack writes unless the package brings its own: these do nothing).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/deb/triggers
  ${PROJECT_SOURCE_DIR}/packaging/deb/postinst ${PROJECT_SOURCE_DIR}/packaging/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Debian ships no debugging information in the package itself.
set(CPACK_STRIP_FILES ON)
# What Debian wants of a package but a plain install does not: the compressed
# man page, the copyright file and the changelog (cmake/KelvoDebStaging.cmake).
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/KelvoDebStaging.cmake)
set(CPACK_KELVO_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_KELVO_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/kelvo)
# A fixed date, not the time of the build: the same sources give the same package.
set(CPACK_KELVO_CHANGELOG_DATE "Sat, 03 Jan 2026 00:00:00 +0000")
include(CPack)
