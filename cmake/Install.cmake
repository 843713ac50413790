# What `cmake --install` puts where, and the packages cpack makes of it: a .deb and a
# .tar.gz on Linux, a .zip on Windows. The licence is its own component, LICENSE in the
# archives; the .deb carries it as Debian's copyright file instead, with its changelog,
# from the component Debian, which a plain install leaves out.
set(CMAKE_INSTALL_DOCDIR share/doc/dotwright CACHE PATH "Documentation folder (README, LICENSE)")
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
# Folders as a package has them, whatever the umask of the machine that builds it.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(DOTWRIGHT_MAINTAINER "The Dotwright authors <authors@dotwright.example>" CACHE STRING
  "Maintainer of the packages, as a name and an address in angle brackets")

if(WIN32)
  # One folder, as a Windows user unpacks it: the settings file beside DotwrightCMD.exe.
  install(TARGETS DotwrightCMD dotwright RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/Dotwright.ini ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . COMPONENT Licence)
else()
  install(TARGETS DotwrightCMD dotwright EXPORT DotwrightTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Packages are stripped, and lose the compilers' notes too, as Debian's dh_strip does.
  set(strip_notes [[
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(program DotwrightCMD dotwright)
        execute_process(COMMAND "@CMAKE_OBJCOPY@" --remove-section=.comment --remove-section=.note
          "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_BINDIR@/${program}" COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()]])
  string(CONFIGURE "${strip_notes}" strip_notes @ONLY)
  install(CODE "${strip_notes}")
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Licence)

  # Debian's copyright file in the machine-readable format, its licence paragraph the
  # LICENSE's permission text, and its changelog.
  find_program(DOTWRIGHT_GZIP gzip REQUIRED)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" line "${licence}")
  set(DOTWRIGHT_COPYRIGHT ${CMAKE_MATCH_1})
  string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n\n" "" licence "${licence}")
  string(STRIP "${licence}" licence)
  string(REPLACE "\n\n" "\n.\n" licence "${licence}")
  string(REPLACE "\n" "\n " licence "${licence}")
  set(DOTWRIGHT_LICENSE_TEXT " ${licence}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
  set(changelog ${PROJECT_BINARY_DIR}/debian/changelog)
  add_custom_command(OUTPUT ${changelog}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/changelog ${changelog}
    COMMAND ${DOTWRIGHT_GZIP} -9nf ${changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
    VERBATIM)
  add_custom_target(dotwright_changelog ALL DEPENDS ${changelog}.gz)
  file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog newest LIMIT_COUNT 1)
  if(NOT newest MATCHES "^dotwright \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog begins with \"${newest}\": give version ${PROJECT_VERSION} an entry on top")
  endif()
  install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
    COMPONENT Debian EXCLUDE_FROM_ALL)

  # The package is the programs and a CMake function: nothing in it depends on the
  # pointer size, so a cross build for a 32-bit target accepts the host's converter.
  set(package_dir lib/cmake/Dotwright)
  install(EXPORT DotwrightTargets NAMESPACE Dotwright:: DESTINATION ${package_dir})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/DotwrightConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/DotwrightConfig.cmake ${PROJECT_SOURCE_DIR}/cmake/DotwrightImages.cmake
                ${PROJECT_BINARY_DIR}/DotwrightConfigVersion.cmake DESTINATION ${package_dir})
  # What the table of text formats answers for dotwright_add_images().
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/DotwrightFormats.cmake DESTINATION ${package_dir})

  # DotwrightCMD's page is written by hand; dotwright's comes from its --help, dated
  # with the sources. Both are installed compressed, as man reads them.
  set(man_dir ${CMAKE_INSTALL_MANDIR}/man1)
  set(page ${PROJECT_BINARY_DIR}/man/DotwrightCMD.1)
  configure_file(${PROJECT_SOURCE_DIR}/man/DotwrightCMD.1.in ${page} @ONLY)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${DOTWRIGHT_GZIP} -9nkf ${page}
    DEPENDS ${page}
    VERBATIM)
  add_custom_target(DotwrightCMD_man ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${man_dir})
  find_program(DOTWRIGHT_HELP2MAN help2man)
  if(DOTWRIGHT_HELP2MAN AND NOT CMAKE_CROSSCOMPILING)
    set(page ${PROJECT_BINARY_DIR}/man/dotwright.1)
    # The examples come from --help itself, so that the page shows every one of them.
    set(include ${PROJECT_BINARY_DIR}/man/dotwright.h2m)
    add_custom_command(OUTPUT ${page} ${page}.gz
      COMMAND ${CMAKE_COMMAND} -DDOTWRIGHT=$<TARGET_FILE:dotwright> -DINCLUDE=${PROJECT_SOURCE_DIR}/man/dotwright.h2m
              -DOUTPUT=${include} -P ${PROJECT_SOURCE_DIR}/man/examples.cmake
      COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${DOTWRIGHT_SOURCE_DATE_EPOCH}
              ${DOTWRIGHT_HELP2MAN} --no-info --include=${include}
              "--name=turn pictures into C arrays of packed pixels for displays" --output=${page} $<TARGET_FILE:dotwright>
      COMMAND ${DOTWRIGHT_GZIP} -9nkf ${page}
      DEPENDS dotwright ${PROJECT_SOURCE_DIR}/man/dotwright.h2m ${PROJECT_SOURCE_DIR}/man/examples.cmake
      COMMENT "Writing the dotwright man page"
      VERBATIM)
    add_custom_target(dotwright_man ALL DEPENDS ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${man_dir})
  else()
    message(STATUS "help2man not found: the dotwright man page is not built or installed (apt-get install help2man)")
    set(page "")
  endif()
  # Both pages say what --help says: every example, and the pictures dotwright reads.
  if(dotwright_build_tests AND NOT CMAKE_CROSSCOMPILING)
    add_test(NAME ManPages.SayWhatTheHelpSays
             COMMAND ${CMAKE_COMMAND} -DDOTWRIGHT=$<TARGET_FILE:dotwright> -DPAGE=${page}
                     -DCLASSIC_PAGE=${PROJECT_BINARY_DIR}/man/DotwrightCMD.1 -P ${PROJECT_SOURCE_DIR}/man/check_pages.cmake)
  endif()
endif()

set(CPACK_PACKAGE_NAME dotwright)
set(CPACK_PACKAGE_VENDOR "The Dotwright authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn pictures into C arrays of packed pixels for displays")
set(CPACK_PACKAGE_HOMEPAGE_URL ${DOTWRIGHT_HOME_PAGE})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
# Per generator: which components, the date of every file, the SHA256SUMS.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackProject.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageSums.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageSums.cmake)
set(CPACK_DOTWRIGHT_BUILD_DIR ${PROJECT_BINARY_DIR})
set(CPACK_DOTWRIGHT_CMAKE ${CMAKE_COMMAND})
set(CPACK_DOTWRIGHT_SOURCE_DATE_EPOCH ${DOTWRIGHT_SOURCE_DATE_EPOCH})
set(CPACK_DOTWRIGHT_SOURCE_DIR ${PROJECT_SOURCE_DIR})
if(WIN32)
  # Writes the .zip the same way every time (cmake/write_zip.py).
  find_program(DOTWRIGHT_PYTHON NAMES python3 python)
  set(CPACK_DOTWRIGHT_PYTHON ${DOTWRIGHT_PYTHON})
endif()
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_SYSTEM_NAME Linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DOTWRIGHT_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_PACKAGE_DESCRIPTION
    "Dotwright turns pictures into C source: arrays of packed pixels, one bit of\n"
    "ink, grey levels, colours or palette indexes, for the displays of firmware\n"
    "(OLED, LCD, e-paper, TFT). It installs\n"
    "dotwright, the command for builds, DotwrightCMD, the classic dialogue, and a\n"
    "CMake package whose dotwright_add_images() converts a firmware's pictures at\n"
    "build time.")
  string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
  # The libraries the programs link, as dpkg-shlibdeps finds them (the C library).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # And those that font runs open, which dpkg-shlibdeps cannot see: the package of each
  # library on this system, at least the version the build's headers are.
  set(opened ${DOTWRIGHT_OPENED_LIBRARIES})
  set(depends)
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE architecture OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  while(opened AND NOT failed)
    list(POP_FRONT opened file version)
    execute_process(COMMAND dpkg-query -S "*/${file}" OUTPUT_VARIABLE owners RESULT_VARIABLE failed ERROR_QUIET)
    string(REGEX MATCH "(^|\n)([a-z0-9.+-]+):${architecture}:" owner "${owners}")
    if(failed OR NOT owner)
      message(WARNING "No package of ${file} found: the .deb does not depend on it")
      continue()
    endif()
    list(APPEND depends "${CMAKE_MATCH_2} (>= ${version})")
  endwhile()
  list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
endif()
include(CPack)
