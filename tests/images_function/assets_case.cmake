# dotwright_add_assets() in a whole build with GENERATOR, run with cmake -P: the files
# equal dotwright's own output, nothing runs again when nothing changed, a touched
# picture converts again and compiles nothing, a changed picture compiles its own
# output alone, a changed manifest its own asset alone, and a bad picture or manifest
# fails with dotwright's line. The manifest is the README's, examples/assets.toml, with
# its pictures. Also: FIXTURE, MODULE, CONVERTER, WORK as in run_case.cmake, and
# EXAMPLES, the source tree's examples/.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
set(src ${WORK}/src)
set(bin ${WORK}/build)
set(gen ${bin}/dotwright/app)
file(COPY ${FIXTURE}/ DESTINATION ${src})
file(COPY ${EXAMPLES}/assets.toml ${EXAMPLES}/logo.bmp DESTINATION ${src})
file(COPY ${EXAMPLES}/firmware/pictures DESTINATION ${src}/firmware)
set(pictures ${src}/firmware/pictures)
file(COPY ${CONVERTER} DESTINATION ${WORK}/bin)
get_filename_component(converter ${CONVERTER} NAME)
set(converter ${WORK}/bin/${converter})

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(status ${result} PARENT_SCOPE)
  set(output "${out}" PARENT_SCOPE)
endfunction()

macro(configure)
  run(${CMAKE_COMMAND} -S ${src} -B ${bin} -G ${GENERATOR} -DFIXTURE_MODULE=${MODULE}
      -DDOTWRIGHT_EXECUTABLE=${converter})
endmacro()

macro(build)
  if(GENERATOR STREQUAL "Ninja")
    run(${CMAKE_COMMAND} --build ${bin} -- -v)
  else()
    run(${CMAKE_COMMAND} --build ${bin} -- VERBOSE=1)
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

# The build's files against dotwright run by hand with the manifest's words.
function(expect_files name)
  set(ref ${WORK}/ref)
  file(REMOVE_RECURSE ${ref})
  file(MAKE_DIRECTORY ${ref})
  execute_process(COMMAND ${CONVERTER} --header ${ref}/${name}.h -o ${ref}/${name}.c ${ARGN}
                  WORKING_DIRECTORY ${src} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    fail("dotwright ${ARGN} failed")
  endif()
  foreach(file ${name}.c ${name}.h)
    file(READ ${ref}/${file} want)
    file(READ ${gen}/${file} got)
    if(NOT got STREQUAL want)
      fail("the build's ${file} is not dotwright's output for ${ARGN}:\n${got}\n--- expected:\n${want}")
    endif()
  endforeach()
endfunction()

configure()
if(NOT status EQUAL 0)
  fail("configure failed:\n${output}")
endif()
build()
if(NOT status EQUAL 0)
  fail("build failed:\n${output}")
endif()
expect_files(icons --threshold 128 --table icons=logo,wifi -- ${src}/logo.bmp ${pictures}/wifi.png)
expect_files(gauges --threshold 128 --vertical --name battery -- ${pictures}/battery.bmp)

# Nothing changed: nothing runs.
build()
expect_not_in("dotwright build")
expect_not_in(" -c ")

# A touched picture: the converter runs, finds the bytes unchanged and writes nothing,
# so nothing compiles.
file(TIMESTAMP ${gen}/icons.c icons_time "%s%f")
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
file(TOUCH ${pictures}/wifi.png)
build()
expect_in("dotwright build")
expect_not_in(" -c ")
file(TIMESTAMP ${gen}/icons.c time "%s%f")
if(NOT time STREQUAL icons_time)
  fail("icons.c was written again for a touched picture of the same bytes")
endif()
build()
expect_not_in("dotwright build")

# Another picture in the gauge's place: its output compiles, and main.c that includes
# its header whose sizes changed; the icons' output does not.
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
file(COPY_FILE ${src}/logo.bmp ${pictures}/battery.bmp)
build()
if(NOT status EQUAL 0)
  fail("build failed:\n${output}")
endif()
expect_in(" -c ${gen}/gauges.c")
expect_in(" -c ${src}/main.c")
expect_not_in(" -c ${gen}/icons.c")
expect_files(gauges --threshold 128 --vertical --name battery -- ${pictures}/battery.bmp)

# A changed option of one asset: that output alone.
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
file(READ ${src}/assets.toml manifest)
string(REPLACE "vertical = true" "vertical = true\nbit-order = \"msb\"" manifest "${manifest}")
file(WRITE ${src}/assets.toml "${manifest}")
build()
expect_in(" -c ${gen}/gauges.c")
expect_not_in(" -c ${gen}/icons.c")
expect_files(gauges --threshold 128 --vertical --bit-order msb --name battery -- ${pictures}/battery.bmp)

# A bad picture fails the build with dotwright's line, on every build until fixed.
# A bitmap that ends inside its file header.
file(WRITE ${pictures}/wifi.png "BM12345")
foreach(attempt 1 2)
  build()
  if(status EQUAL 0)
    fail("build ${attempt} with a broken wifi.png succeeded:\n${output}")
  endif()
  expect_in("\ndotwright: ${pictures}/wifi.png: Stream read error\n")
endforeach()

# A manifest the rules refuse fails at configure time with its line and column.
string(REPLACE "threshold = 128" "threshold = 300" manifest "${manifest}")
file(WRITE ${src}/assets.toml "${manifest}")
configure()
if(status EQUAL 0)
  fail("configuring with threshold = 300 succeeded")
endif()
expect_in("dotwright_add_assets(app): dotwright: ${src}/assets.toml:5:1: invalid value '300' for --threshold: "
          "expected a whole number from 0 to 256\n")
