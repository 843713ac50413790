# The PlatformIO example built by SCons under the stand-in of PlatformIO's environment
# (SConstruct), run with cmake -P: the program draws each picture as dotwright's ASCII
# preview does, a second build compiles nothing, and a changed picture compiles its
# own output alone. Also: EXAMPLES (the source tree's examples/), CONVERTER, SCONS,
# WORK (a scratch folder).
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(COPY ${EXAMPLES}/platformio ${EXAMPLES}/assets.toml ${EXAMPLES}/logo.bmp DESTINATION ${WORK}/examples)
file(COPY ${EXAMPLES}/firmware/pictures DESTINATION ${WORK}/examples/firmware)
set(project ${WORK}/examples/platformio)
set(build ${project}/.pio/build/native)

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

macro(build)
  execute_process(COMMAND ${SCONS} -Q -f ${CMAKE_CURRENT_LIST_DIR}/SConstruct PROJECT=${project} BUILD=${build}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    fail("the PlatformIO example did not build:\n${output}")
  endif()
endmacro()

# What the program must print: dotwright's own drawing of the pictures.
macro(expect_drawing)
  execute_process(COMMAND ${build}/program RESULT_VARIABLE status OUTPUT_VARIABLE drawn)
  execute_process(COMMAND ${CONVERTER} --preview=ascii -o ${WORK}/preview.c logo.bmp firmware/pictures/wifi.png
                  WORKING_DIRECTORY ${WORK}/examples ERROR_VARIABLE want)
  execute_process(COMMAND ${CONVERTER} --preview=ascii --vertical -o ${WORK}/preview.c firmware/pictures/battery.bmp
                  WORKING_DIRECTORY ${WORK}/examples ERROR_VARIABLE gauge)
  if(NOT status EQUAL 0 OR NOT drawn STREQUAL "${want}${gauge}")
    fail("the program (status ${status}) drew:\n${drawn}\n--- expected:\n${want}${gauge}")
  endif()
endmacro()

function(expect_in text)
  string(FIND "${output}" "${text}" at)
  if(at EQUAL -1)
    fail("expected '${text}' in the output:\n${output}")
  endif()
endfunction()

function(expect_not_in text)
  string(FIND "${output}" "${text}" at)
  if(NOT at EQUAL -1)
    fail("did not expect '${text}' in the output:\n${output}")
  endif()
endfunction()

set(ENV{DOTWRIGHT} ${CONVERTER})
build()
expect_in("dotwright/icons.c")
expect_drawing()

build()
expect_not_in(" -c ")

execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
file(COPY_FILE ${EXAMPLES}/logo.bmp ${WORK}/examples/firmware/pictures/battery.bmp)
build()
expect_in("dotwright/gauges.c")
expect_not_in("dotwright/icons.c")
expect_drawing()

# A manifest the rules refuse stops the build with dotwright's line.
file(READ ${WORK}/examples/assets.toml manifest)
string(REPLACE "threshold = 128" "threshold = 300" manifest "${manifest}")
file(WRITE ${WORK}/examples/assets.toml "${manifest}")
execute_process(COMMAND ${SCONS} -Q -f ${CMAKE_CURRENT_LIST_DIR}/SConstruct PROJECT=${project} BUILD=${build}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status EQUAL 0)
  fail("the build with threshold = 300 succeeded:\n${output}")
endif()
expect_in("dotwright: ${project}/../assets.toml:5:1: invalid value '300' for --threshold: expected a whole number from 0 to 256\n")
