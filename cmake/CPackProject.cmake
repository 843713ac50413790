# Read by cpack for each generator.

# Every date in a package is the date of the sources (the deb and archive writers
# honour SOURCE_DATE_EPOCH), so that one commit packs the same bytes at any time.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_DOTWRIGHT_SOURCE_DATE_EPOCH})
endif()

# Everything installed, with the licence as the package's kind wants it: Debian's
# copyright file and changelog in the .deb, LICENSE in the archives.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(licence Debian)
else()
  set(licence Licence)
endif()
set(CPACK_INSTALL_CMAKE_PROJECTS
  ${CPACK_DOTWRIGHT_BUILD_DIR} Dotwright Unspecified /
  ${CPACK_DOTWRIGHT_BUILD_DIR} Dotwright ${licence} /)
