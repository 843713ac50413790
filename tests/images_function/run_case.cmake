# One test of dotwright_add_images(), run with cmake -P.
#   MODE=error: configuring the fixture with FIRST (and SECOND) fails with the one line EXPECT.
#   MODE=build: a whole build with GENERATOR: the files equal dotwright's own output,
#     a touched picture converts again alone, changed options and a changed converter
#     convert again, and a bad picture fails the build with dotwright's message.
# Also: FIXTURE, MODULE, CONVERTER (the built dotwright), LOGO and BATTERY (pictures),
# WORK (a scratch folder), CONVERTER_SETTING (copy: DOTWRIGHT_EXECUTABLE is a copy of
# CONVERTER; else its value as given, "none" for unset), LANGUAGES of the fixture in
# MODE=error, EXTRA arguments for configuring.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
set(src ${WORK}/src)
set(bin ${WORK}/build)
file(COPY ${FIXTURE}/ DESTINATION ${src})
file(COPY ${LOGO} ${BATTERY} DESTINATION ${src})
# A bitmap that ends inside its file header.
file(WRITE ${src}/broken.bmp "BM12345")
# A BDF font of two glyphs, A and B, 3 x 3 pixels each, and one cut short.
set(bdf "STARTFONT 2.1\nFONT -dw-tiny-medium-r-normal--4-40-75-75-c-40-iso10646-1\nSIZE 4 75 75\n"
        "FONTBOUNDINGBOX 4 4 0 0\nSTARTPROPERTIES 2\nFONT_ASCENT 4\nFONT_DESCENT 0\nENDPROPERTIES\nCHARS 2\n"
        "STARTCHAR A\nENCODING 65\nSWIDTH 1000 0\nDWIDTH 4 0\nBBX 3 3 0 0\nBITMAP\n40\nA0\nE0\nENDCHAR\n"
        "STARTCHAR B\nENCODING 66\nSWIDTH 1000 0\nDWIDTH 4 0\nBBX 3 3 0 0\nBITMAP\nC0\nE0\nC0\nENDCHAR\nENDFONT\n")
string(JOIN "" bdf ${bdf})
file(WRITE ${src}/tiny.bdf "${bdf}")
string(SUBSTRING "${bdf}" 0 200 cut)
file(WRITE ${src}/cut.bdf "${cut}")
file(COPY ${CONVERTER} DESTINATION ${WORK}/bin)
get_filename_component(converter ${CONVERTER} NAME)
set(converter ${WORK}/bin/${converter})

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

# Configures the fixture; sets `status` and `output` in the caller.
function(configure first second languages)
  set(setting ${EXTRA})
  if(CONVERTER_SETTING STREQUAL "copy")
    list(APPEND setting -DDOTWRIGHT_EXECUTABLE=${converter})
  elseif(NOT CONVERTER_SETTING STREQUAL "none")
    list(APPEND setting -DDOTWRIGHT_EXECUTABLE=${CONVERTER_SETTING})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${src} -B ${bin} -G ${GENERATOR} -DFIXTURE_LANGUAGES=${languages}
                          -DFIXTURE_MODULE=${MODULE} -DFIXTURE_FIRST=${first} -DFIXTURE_SECOND=${second} ${setting}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(status ${result} PARENT_SCOPE)
  set(output "${out}" PARENT_SCOPE)
endfunction()

# Builds, showing the commands run; sets `status` and `output` in the caller.
function(build)
  if(GENERATOR STREQUAL "Ninja")
    set(verbose -v)
  else()
    set(verbose VERBOSE=1)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${bin} -- ${verbose}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(status ${result} PARENT_SCOPE)
  set(output "${out}" PARENT_SCOPE)
endfunction()

# dotwright run by hand in the fixture's folder, for the files the build must make.
function(expect_files name options picture)
  set(ref ${WORK}/ref)
  file(REMOVE_RECURSE ${ref})
  file(MAKE_DIRECTORY ${ref})
  execute_process(COMMAND ${CONVERTER} ${options} --header ${ref}/${name}.h -o ${ref}/${name}.c -- ${picture}
                  WORKING_DIRECTORY ${src} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    fail("dotwright ${options} ${picture} failed")
  endif()
  foreach(file ${name}.c ${name}.h)
    file(READ ${ref}/${file} want)
    file(READ ${bin}/dotwright/app/${file} got)
    if(NOT got STREQUAL want)
      fail("the build's ${file} is not dotwright's output for ${options} ${picture}:\n${got}\n--- expected:\n${want}")
    endif()
  endforeach()
endfunction()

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

if(MODE STREQUAL "error")
  configure("${FIRST}" "${SECOND}" ${LANGUAGES})
  if(status EQUAL 0)
    fail("configuring with ${FIRST} succeeded")
  endif()
  # The message is one line, as CMake prints a message that begins with a blank.
  string(REPLACE "@SRC@" "${src}" EXPECT "${EXPECT}")
  string(REPLACE "@BIN@" "${bin}" EXPECT "${EXPECT}")
  expect_in("\n   ${EXPECT}\nCall Stack")
  return()
endif()

# Fonts: the files are dotwright font's own, a touched font converts again, a damaged
# one fails the build with its line.
if(MODE STREQUAL "fonts")
  set(EXTRA -DFIXTURE_FUNCTION=fonts)
  configure("FONTS|tiny.bdf|RANGES|0x41-0x42|NAME|tiny|HEADER|fonts.h" "" C)
  if(NOT status EQUAL 0)
    fail("configure failed:\n${output}")
  endif()
  build()
  if(NOT status EQUAL 0)
    fail("build failed:\n${output}")
  endif()
  set(ref ${WORK}/ref)
  file(MAKE_DIRECTORY ${ref})
  execute_process(COMMAND ${CONVERTER} font --name tiny --header ${ref}/fonts.h -o ${ref}/fonts.c tiny.bdf --range 0x41-0x42
                  WORKING_DIRECTORY ${src} RESULT_VARIABLE result)
  foreach(file fonts.c fonts.h)
    file(READ ${ref}/${file} want)
    file(READ ${bin}/dotwright/app/${file} got)
    if(NOT got STREQUAL want)
      fail("the build's ${file} is not dotwright font's output:\n${got}\n--- expected:\n${want}")
    endif()
  endforeach()
  execute_process(COMMAND ${bin}/app RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    fail("the program built with the font does not find its glyphs")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
  file(TOUCH ${src}/tiny.bdf)
  build()
  expect_in(" tiny.bdf --range 0x41-0x42")
  expect_in(" -c ${bin}/dotwright/app/fonts.c")
  expect_not_in(" -c ${src}/main.c")
  configure("FONTS|cut.bdf|RANGES|0x41-0x42|NAME|tiny|HEADER|fonts.h" "" C)
  build()
  if(status EQUAL 0)
    fail("the build with cut.bdf succeeded:\n${output}")
  endif()
  expect_in("\ndotwright: cut.bdf: BDF font is not valid: ")
  return()
endif()

set(first "IMAGES|logo.bmp|HEADER|first.h|INVERT|THRESHOLD|100")
set(second "IMAGES|battery.bmp|VERTICAL|BIT_ORDER|msb|NAME|gauge|HEADER|second.h")
configure("${first}" "${second}" C)
if(NOT status EQUAL 0)
  fail("configure failed:\n${output}")
endif()
build()
if(NOT status EQUAL 0)
  fail("build failed:\n${output}")
endif()
expect_files(first "--invert;--threshold;100" logo.bmp)
expect_files(second "--vertical;--bit-order;msb;--name;gauge" battery.bmp)

# More than one bit a pixel: the keywords are the options.
configure("IMAGES|logo.bmp|HEADER|first.h|GREY|4|MASK|DITHER|atkinson"
          "IMAGES|battery.bmp|NAME|gauge|HEADER|second.h|PALETTE|white|black|#FF0000" C)
if(NOT status EQUAL 0)
  fail("configure failed:\n${output}")
endif()
build()
if(NOT status EQUAL 0)
  fail("build failed:\n${output}")
endif()
expect_files(first "--grey;4;--dither;atkinson;--mask" logo.bmp)
expect_files(second "--palette;white,black,#FF0000;--name;gauge" battery.bmp)
configure("${first}" "${second}" C)
build()

# A touched picture: its conversion, its C file and the link; the header keeps its
# text, so main.c, which includes it, does not compile again.
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
file(TOUCH ${src}/battery.bmp)
build()
expect_in(" -- battery.bmp")
expect_not_in(" -- logo.bmp")
expect_in(" -c ${bin}/dotwright/app/second.c")
expect_not_in(" -c ${src}/main.c")
expect_not_in(" -c ${bin}/dotwright/app/first.c")

# Changed options, the command line alone: the stamp file carries them to the build.
set(first "IMAGES|logo.bmp|HEADER|first.h|THRESHOLD|100")
configure("${first}" "${second}" C)
build()
expect_in(" -- logo.bmp")
expect_not_in(" -- battery.bmp")
expect_files(first "--threshold;100" logo.bmp)
configure("${first}" "${second}" C)
build()
expect_not_in(" -- logo.bmp")
expect_not_in(" -- battery.bmp")

# A changed converter converts everything again.
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
file(TOUCH ${converter})
build()
expect_in(" -- logo.bmp")
expect_in(" -- battery.bmp")

# Files that firmware reads, made at build time and not compiled: an asset pack and its
# header, and an LVGL .bin file compressed, each the bytes dotwright writes.
function(expect_binary file options pictures)
  set(ref ${WORK}/ref)
  file(REMOVE_RECURSE ${ref})
  file(MAKE_DIRECTORY ${ref})
  execute_process(COMMAND ${CONVERTER} ${options} -o ${ref}/${file} -- ${pictures} WORKING_DIRECTORY ${src}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    fail("dotwright ${options} ${pictures} failed")
  endif()
  foreach(made ${file} ${ARGN})
    file(SHA256 ${ref}/${made} want)
    if(NOT EXISTS ${bin}/dotwright/app/${made})
      fail("the build wrote no ${made}")
    endif()
    file(SHA256 ${bin}/dotwright/app/${made} got)
    if(NOT got STREQUAL want)
      fail("the build's ${made} is not dotwright's output for ${options} ${pictures}")
    endif()
  endforeach()
endfunction()
configure("IMAGES|logo.bmp|battery.bmp|FORMAT|pack|PACK_ALIGN|16|HEADER|first.h|COLOUR|rgb565|KEY|#FF00FF" "${second}" C)
if(NOT status EQUAL 0)
  fail("configure failed:\n${output}")
endif()
build()
if(NOT status EQUAL 0)
  fail("build failed:\n${output}")
endif()
expect_binary(first.bin "-f;pack;--pack-align;16;--colour;rgb565;--key;#FF00FF;--header;${WORK}/ref/first.h"
              "logo.bmp;battery.bmp" first.h)
file(REMOVE ${bin}/dotwright/app/first.h)
configure("IMAGES|logo.bmp|FORMAT|lvgl-bin|COMPRESS|rle|COLOUR|rgb565|OUTPUT|logo.bin" "${second}" C)
build()
if(NOT status EQUAL 0)
  fail("build failed:\n${output}")
endif()
expect_binary(logo.bin "-f;lvgl-bin;--compress;rle;--colour;rgb565" logo.bmp)

# A bad picture fails the build with dotwright's line, on every build until fixed.
configure("${first}" "IMAGES|broken.bmp|NAME|gauge|HEADER|second.h" C)
foreach(attempt 1 2)
  build()
  if(status EQUAL 0)
    fail("build ${attempt} with broken.bmp succeeded:\n${output}")
  endif()
  expect_in("\ndotwright: broken.bmp: Stream read error\n")
endforeach()
