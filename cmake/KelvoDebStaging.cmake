# Run by CPack on the staged tree of the Debian package, before it is packed:
# the man page gzip-compressed (with no name or time stamp, as Debian's policy
# wants), the copyright file and changelog every Debian package carries, and
# lintian's overrides of what this package is on purpose.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT EXISTS "${root}/bin/kelvotool")
  message(FATAL_ERROR "no staged kelvotool below ${root}")
endif()

find_program(GZIP gzip REQUIRED)
file(GLOB pages "${root}/${CPACK_KELVO_MANDIR}/man*/*.[1-9]")
foreach(page ${pages})
  execute_process(COMMAND ${GZIP} -9nf "${page}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${page}: ${rc}")
  endif()
endforeach()

set(doc "${root}/${CPACK_KELVO_DOCDIR}")
file(MAKE_DIRECTORY "${doc}")
file(WRITE "${doc}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: kelvo
Upstream-Contact: ${CPACK_PACKAGE_CONTACT}

Files: *
Copyright: 2026-2027 Seed 5c4d614c maintainers
License: none-stated
 The kelvo sources state no licence; until they do, no right to copy,
 modify or redistribute them beyond what the law allows is granted.
")
file(WRITE "${doc}/changelog"
"kelvo (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium

  * Release ${CPACK_PACKAGE_VERSION}; see the README of the sources for what
    it converts and how.

 -- ${CPACK_PACKAGE_CONTACT}  ${CPACK_KELVO_CHANGELOG_DATE}
")
execute_process(COMMAND ${GZIP} -9nf "${doc}/changelog" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip changelog: ${rc}")
endif()

# Each override with its reason; lintian reads the comment line above a tag as
# its justification.
set(overrides "${root}/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
file(WRITE "${overrides}/kelvo"
"# One package holds the library with its development files and kelvotool:
# there is no separate libkelvo3 or -dev package to take the link or the name.
kelvo: link-to-shared-library-in-wrong-package *
kelvo: package-name-doesnt-match-sonames *
# CPack writes postinst and postrm calling ldconfig unless the package brings
# its own; ldconfig runs from the trigger instead, so these do nothing.
kelvo: maintainer-script-empty [postinst]
kelvo: maintainer-script-empty [postrm]
")
