# What `cmake --install` puts where, and the packages cpack makes of it: a .deb and a
# .tar.gz on Linux, a .zip on Windows.
set(CMAKE_INSTALL_DOCDIR share/doc/dotwright CACHE PATH "Documentation folder (README, LICENSE)")
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(WIN32)
  # One folder, as a Windows user unpacks it: the settings file beside DotwrightCMD.exe.
  install(TARGETS DotwrightCMD dotwright RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/Dotwright.ini ${PROJECT_SOURCE_DIR}/README.md
                ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
else()
  install(TARGETS DotwrightCMD dotwright EXPORT DotwrightTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # The package is the programs and a CMake function: nothing in it depends on the
  # pointer size, so a cross build for a 32-bit target accepts the host's converter.
  set(package_dir lib/cmake/Dotwright)
  install(EXPORT DotwrightTargets NAMESPACE Dotwright:: DESTINATION ${package_dir})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/DotwrightConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/DotwrightConfig.cmake ${PROJECT_SOURCE_DIR}/cmake/DotwrightImages.cmake
                ${PROJECT_BINARY_DIR}/DotwrightConfigVersion.cmake DESTINATION ${package_dir})

  # DotwrightCMD's page is written by hand; dotwright's comes from its --help.
  set(man_dir ${CMAKE_INSTALL_MANDIR}/man1)
  configure_file(${PROJECT_SOURCE_DIR}/man/DotwrightCMD.1.in ${PROJECT_BINARY_DIR}/man/DotwrightCMD.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/man/DotwrightCMD.1 DESTINATION ${man_dir})
  find_program(DOTWRIGHT_HELP2MAN help2man)
  if(DOTWRIGHT_HELP2MAN AND NOT CMAKE_CROSSCOMPILING)
    set(page ${PROJECT_BINARY_DIR}/man/dotwright.1)
    add_custom_command(OUTPUT ${page}
      COMMAND ${DOTWRIGHT_HELP2MAN} --no-info --include=${PROJECT_SOURCE_DIR}/man/dotwright.h2m
              "--name=turn pictures into C arrays of packed pixels for displays" --output=${page} $<TARGET_FILE:dotwright>
      DEPENDS dotwright ${PROJECT_SOURCE_DIR}/man/dotwright.h2m
      COMMENT "Writing the dotwright man page"
      VERBATIM)
    add_custom_target(dotwright_man ALL DEPENDS ${page})
    install(FILES ${page} DESTINATION ${man_dir})
  else()
    message(STATUS "help2man not found: the dotwright man page is not built or installed (apt-get install help2man)")
  endif()
endif()

set(CPACK_PACKAGE_NAME dotwright)
set(CPACK_PACKAGE_VENDOR "The Dotwright authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn pictures into C arrays of packed pixels for displays")
set(CPACK_PACKAGE_HOMEPAGE_URL ${DOTWRIGHT_HOME_PAGE})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_SYSTEM_NAME Linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Dotwright authors")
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
endif()
include(CPack)
