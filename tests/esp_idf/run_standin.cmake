# The ESP-IDF example's components built by plain CMake under the stand-in of ESP-IDF
# (CMakeLists.txt here), run with cmake -P: app_main draws each picture as dotwright's
# ASCII preview does, and a changed picture compiles its own output alone. Also:
# EXAMPLES, MODULE (DotwrightImages.cmake), CONVERTER, WORK.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(COPY ${EXAMPLES}/esp-idf ${EXAMPLES}/assets.toml ${EXAMPLES}/logo.bmp DESTINATION ${WORK}/examples)
file(COPY ${EXAMPLES}/firmware/pictures DESTINATION ${WORK}/examples/firmware)
set(bin ${WORK}/build)

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

macro(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    fail("${ARGN} failed:\n${output}")
  endif()
endmacro()

macro(expect_drawing)
  execute_process(COMMAND ${bin}/app RESULT_VARIABLE status OUTPUT_VARIABLE drawn)
  execute_process(COMMAND ${CONVERTER} --preview=ascii -o ${WORK}/preview.c logo.bmp firmware/pictures/wifi.png
                  WORKING_DIRECTORY ${WORK}/examples ERROR_VARIABLE want)
  execute_process(COMMAND ${CONVERTER} --preview=ascii --vertical -o ${WORK}/preview.c firmware/pictures/battery.bmp
                  WORKING_DIRECTORY ${WORK}/examples ERROR_VARIABLE gauge)
  if(NOT status EQUAL 0 OR NOT drawn STREQUAL "${want}${gauge}")
    fail("app_main (status ${status}) drew:\n${drawn}\n--- expected:\n${want}${gauge}")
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

run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${bin} -G "Unix Makefiles" -DEXAMPLE=${WORK}/examples/esp-idf
    -DDOTWRIGHT_MODULE=${MODULE} -DDOTWRIGHT_EXECUTABLE=${CONVERTER})
run(${CMAKE_COMMAND} --build ${bin})
expect_drawing()
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
file(COPY_FILE ${EXAMPLES}/logo.bmp ${WORK}/examples/firmware/pictures/battery.bmp)
run(${CMAKE_COMMAND} --build ${bin} -- VERBOSE=1)
expect_in(" -c ${bin}/dotwright_assets/dotwright/__idf_dotwright_assets/gauges.c")
expect_not_in(" -c ${bin}/dotwright_assets/dotwright/__idf_dotwright_assets/icons.c")
expect_drawing()
