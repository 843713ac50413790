# The web page from a host build: configured and built in the folder web-page with
# Emscripten's toolchain, where Debian's emscripten is installed; installed under
# share/dotwright/web (web/ in the Windows folder); and driven in headless Chromium by
# the tests. The environment's DOTWRIGHT_WEB_PAGE gives the default, so that CI can
# insist on the page in every build it packages.
if(DEFINED ENV{DOTWRIGHT_WEB_PAGE})
  set(dotwright_web_page_default $ENV{DOTWRIGHT_WEB_PAGE})
else()
  set(dotwright_web_page_default AUTO)
endif()
set(DOTWRIGHT_WEB_PAGE ${dotwright_web_page_default} CACHE STRING
    "Build the web page with Emscripten: ON, OFF, or AUTO (when em++ is found)")
set_property(CACHE DOTWRIGHT_WEB_PAGE PROPERTY STRINGS AUTO ON OFF)
# Sanitizer and fuzzing builds test the core natively: the page would be the same one.
# A firmware build that adds this project wants the converter alone.
if(DOTWRIGHT_WEB_PAGE STREQUAL "OFF" OR DOTWRIGHT_SANITIZE OR DOTWRIGHT_FUZZ OR NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()
# Host tools, also in a cross build.
find_program(DOTWRIGHT_EMXX em++ NO_CMAKE_FIND_ROOT_PATH)
find_file(DOTWRIGHT_EMSCRIPTEN_TOOLCHAIN Emscripten.cmake PATHS /usr/share/emscripten/cmake/Modules/Platform
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT DOTWRIGHT_EMXX OR NOT DOTWRIGHT_EMSCRIPTEN_TOOLCHAIN)
  if(DOTWRIGHT_WEB_PAGE STREQUAL "ON")
    message(FATAL_ERROR "The web page needs Emscripten (Debian: apt-get install emscripten)")
  endif()
  message(STATUS "Emscripten not found: the web page is not built (apt-get install emscripten)")
  return()
endif()

# The page's PNG reader is the command's, on zlib built from Debian's sources.
set(DOTWRIGHT_ZLIB_SOURCES "$ENV{DOTWRIGHT_ZLIB_SOURCES}" CACHE PATH "zlib's unpacked sources (web/fetch-zlib.sh DIR)")
if(NOT EXISTS "${DOTWRIGHT_ZLIB_SOURCES}/zlib.h" OR NOT EXISTS "${DOTWRIGHT_ZLIB_SOURCES}/inflate.c")
  set(dotwright_zlib_line "the web page needs zlib's sources for its PNG reader, not found at '${DOTWRIGHT_ZLIB_SOURCES}': "
                          "run web/fetch-zlib.sh DIR (Debian's, through apt-get source) and configure with "
                          "-DDOTWRIGHT_ZLIB_SOURCES=DIR")
  if(DOTWRIGHT_WEB_PAGE STREQUAL "ON")
    message(FATAL_ERROR "${dotwright_zlib_line}")
  endif()
  message(STATUS "The web page is not built: ${dotwright_zlib_line}")
  return()
endif()

set(dotwright_page_build ${PROJECT_BINARY_DIR}/web-page)
set(dotwright_page ${dotwright_page_build}/web/dotwright.html)
file(GLOB_RECURSE dotwright_page_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.hpp
     ${PROJECT_SOURCE_DIR}/src/CMakeLists.txt ${PROJECT_SOURCE_DIR}/CMakeLists.txt
     ${PROJECT_SOURCE_DIR}/web/*.cpp ${PROJECT_SOURCE_DIR}/web/*.html ${PROJECT_SOURCE_DIR}/web/*.css
     ${PROJECT_SOURCE_DIR}/web/*.js ${PROJECT_SOURCE_DIR}/web/*.cmake ${PROJECT_SOURCE_DIR}/web/CMakeLists.txt)
# Emscripten's optimiser needs acorn, which Debian keeps in /usr/share/nodejs.
set(dotwright_emscripten_env ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
add_custom_command(OUTPUT ${dotwright_page}
  COMMAND ${dotwright_emscripten_env} ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${dotwright_page_build}
          -DCMAKE_TOOLCHAIN_FILE=${DOTWRIGHT_EMSCRIPTEN_TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release -DDOTWRIGHT_WEB=ON
          -DDOTWRIGHT_TESTS=OFF -DDOTWRIGHT_INSTALL=OFF -DDOTWRIGHT_WERROR=${DOTWRIGHT_WERROR}
          -DDOTWRIGHT_ZLIB=ON -DDOTWRIGHT_ZLIB_SOURCES=${DOTWRIGHT_ZLIB_SOURCES}
  COMMAND ${dotwright_emscripten_env} ${CMAKE_COMMAND} --build ${dotwright_page_build} --target dotwright_page
  DEPENDS ${dotwright_page_sources}
  COMMENT "Building the web page with Emscripten"
  VERBATIM)
add_custom_target(dotwright_web_page ALL DEPENDS ${dotwright_page})
if(DOTWRIGHT_INSTALL AND WIN32)
  install(FILES ${dotwright_page} DESTINATION web)
elseif(DOTWRIGHT_INSTALL)
  install(FILES ${dotwright_page} DESTINATION share/dotwright/web)
endif()

# The browser tests: Debian's chromium and chromium-driver, and a Python with Selenium
# and Pillow; skipped, saying what is missing, without them.
if(dotwright_build_tests)
  # The README's figures of the page's size are those of the page built.
  add_test(NAME WebPage.SizeAsTheReadmeSays
           COMMAND ${CMAKE_COMMAND} -DPAGE=${dotwright_page} -DREADME=${PROJECT_SOURCE_DIR}/README.md
                   -DWORK=${PROJECT_BINARY_DIR}/web-size -P ${PROJECT_SOURCE_DIR}/web/page_size.cmake)
  find_program(DOTWRIGHT_CHROMIUM chromium)
  find_program(DOTWRIGHT_CHROMEDRIVER chromedriver)
  set(dotwright_web_python "")
  foreach(python python3 /usr/bin/python3)
    find_program(candidate ${python} NO_CACHE)
    if(candidate AND NOT dotwright_web_python)
      execute_process(COMMAND ${candidate} -c "import selenium, PIL" RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
      if(NOT failed)
        set(dotwright_web_python ${candidate})
      endif()
    endif()
    unset(candidate)
  endforeach()
  if(DOTWRIGHT_WEB_PAGE STREQUAL "ON" AND NOT (DOTWRIGHT_CHROMIUM AND DOTWRIGHT_CHROMEDRIVER AND dotwright_web_python))
    message(FATAL_ERROR "The browser tests need chromium, chromium-driver and python3-selenium with python3-pil "
                        "(Debian: apt-get install chromium chromium-driver python3-selenium python3-pil)")
  endif()
  if(DOTWRIGHT_CHROMIUM AND DOTWRIGHT_CHROMEDRIVER AND dotwright_web_python)
    add_test(NAME WebPage.InChromium
             COMMAND ${dotwright_web_python} ${PROJECT_SOURCE_DIR}/web/tests/browser_tests.py ${dotwright_page}
                     $<TARGET_FILE:dotwright> ${PROJECT_BINARY_DIR}/web-tests)
    set_tests_properties(WebPage.InChromium PROPERTIES TIMEOUT 900)
  else()
    add_test(NAME WebPage.InChromium COMMAND ${CMAKE_COMMAND} -E echo
             "skipped: the browser tests need chromium, chromium-driver and python3-selenium with python3-pil")
    set_tests_properties(WebPage.InChromium PROPERTIES SKIP_REGULAR_EXPRESSION "skipped:")
  endif()
endif()
